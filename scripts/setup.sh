# Shared by run.sh and test.sh: installs what the build needs when something is missing.
# Sourced, not run.

FENWA_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  libimgui-dev libstb-dev libfreetype-dev libsdl2-dev libx11-dev libgl-dev libgl1-mesa-dri libjpeg-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libtag1-dev libsqlite3-dev libicu-dev
  nlohmann-json3-dev libspdlog-dev libfmt-dev libssl-dev libzip-dev libsdbus-c++-dev libsystemd-dev libpulse-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dbus-daemon systemd pulseaudio pulseaudio-utils ffmpeg sox sqlite3 curl openssl
  fonts-inter fonts-noto-core fonts-dejavu-core
)

fenwa_install_packages() {
  local missing=()
  local pkg
  for pkg in "${FENWA_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  # The URL tests compare with Node's WHATWG parser; a machine's own Node serves as well.
  if ! command -v node >/dev/null 2>&1; then
    missing+=(nodejs)
  fi
  # The interop tests install their pinned MCP client with npm ci.
  if ! command -v npm >/dev/null 2>&1; then
    missing+=(npm)
  fi
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

# FENWA_JOBS caps the parallel jobs on a shared machine; every core by default.
fenwa_jobs() {
  if [ -n "${FENWA_JOBS:-}" ]; then
    echo "$FENWA_JOBS"
  else
    nproc 2>/dev/null || echo 2
  fi
}
