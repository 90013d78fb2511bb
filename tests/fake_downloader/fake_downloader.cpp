// A stand-in for yt-dlp in the download tests. It follows the script named by the environment
// variable FENWA_FAKE_SCRIPT, one command a line:
//   record PATH          write the working folder and the arguments, one a line, to PATH
//   out TEXT / err TEXT  write TEXT and a line feed to standard output / standard error
//   err-fill N TEXT      write N bytes of TEXT repeated, and a line feed, to standard error
//   copy FROM TO         copy a file
//   write PATH TEXT      write TEXT to a file
//   sleep MS             sleep
//   grandchild PATH      start a process that writes its id to PATH and sleeps for a minute
//   fds PATH             write the open descriptors above 2, one a line, to PATH
//   exit CODE            end with CODE (the script's end exits with 0)

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

void put(int fd, const std::string& text) {
    std::string line = text + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

void write_file(const std::string& path, const std::string& text) {
    std::string tmp = path + ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::filesystem::rename(tmp, path);
}

std::string open_fds() {
    std::string list;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return "opendir failed\n";
    int own = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        int fd = std::atoi(name.c_str());
        if (fd > 2 && fd != own) {
            char target[512] = {};
            std::string link = "/proc/self/fd/" + name;
            ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            list +=
                name + " " + (n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "") + "\n";
        }
    }
    ::closedir(dir);
    return list;
}

} // namespace

int main(int argc, char** argv) {
    const char* script_path = std::getenv("FENWA_FAKE_SCRIPT");
    if (!script_path) {
        put(2, "fake downloader: FENWA_FAKE_SCRIPT is not set");
        return 99;
    }
    // Read whole and closed first, so that the descriptors listed are only the inherited ones.
    std::stringstream script;
    {
        std::ifstream file(script_path);
        script << file.rdbuf();
    }
    std::string line;
    while (std::getline(script, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        std::string rest;
        std::getline(words >> std::ws, rest);
        if (command == "record") {
            std::string text = "cwd=" + std::filesystem::current_path().string() + "\n";
            for (int i = 1; i < argc; ++i)
                text += std::string(argv[i]) + "\n";
            write_file(rest, text);
        } else if (command == "out") {
            put(1, rest);
        } else if (command == "err") {
            put(2, rest);
        } else if (command == "err-fill") {
            std::size_t space = rest.find(' ');
            std::size_t count = std::stoul(rest.substr(0, space));
            std::string text = space == std::string::npos ? "x" : rest.substr(space + 1);
            std::string fill;
            while (fill.size() < count)
                fill += text;
            fill.resize(count);
            put(2, fill);
        } else if (command == "copy") {
            std::istringstream args(rest);
            std::string from, to;
            args >> from >> to;
            std::filesystem::copy_file(from, to);
        } else if (command == "write") {
            std::istringstream args(rest);
            std::string path;
            args >> path;
            std::string text;
            std::getline(args >> std::ws, text);
            write_file(path, text);
        } else if (command == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(rest)));
        } else if (command == "grandchild") {
            pid_t pid = ::fork();
            if (pid == 0) {
                write_file(rest, std::to_string(::getpid()));
                for (int i = 0; i < 600; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                ::_exit(0);
            }
        } else if (command == "fds") {
            write_file(rest, open_fds());
        } else if (command == "exit") {
            return std::stoi(rest);
        }
    }
    return 0;
}
