/*
 * Tests the artwork store. Embedded picture bytes are hashed, decoded, fitted and written as a
 * full-size JPEG and a thumbnail, both named by the hash; the tests check their names, sizes, byte
 * layout, refusals, logged failures, cache sizing and clearing, and decoding for display. A global
 * environment renders each sample picture once with ffmpeg into one temporary folder before any
 * test runs. Tests read those pictures through picture(), which works only after that setup.
 * Results are inspected from outside with ffprobe and sha256sum, and each test opens its own
 * test::DataDir and builds paths under its artwork folder.
 */
#include "artwork/artwork.hpp"

#include "paths/paths.hpp"
#include "support/support.hpp"
#include "util/log.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sys/stat.h>

#include <map>

namespace fenwa::artwork {
namespace {

namespace fs = std::filesystem;
using test::ffmpeg;

// Copies each char of the whole file into a byte, so the result has exactly the file's size.
std::vector<std::uint8_t> bytes_of(const fs::path& path) {
    std::string text = test::read_file(path);
    return {text.begin(), text.end()};
}

// Pictures made once for the whole program with ffmpeg.
class Pictures : public testing::Environment {
public:
    // Static so the capture-less make lambda in SetUp can reach it; created in SetUp and deleted
    // in TearDown.
    static inline test::TempDir* dir = nullptr;
    // Maps each rendered name to its path; lookups use at(), so a name not made in SetUp throws
    // std::out_of_range.
    static inline std::map<std::string, fs::path> files;

    void SetUp() override {
        dir = new test::TempDir();
        auto make = [](const std::string& name, const std::string& source,
                       std::vector<std::string> extra = {}) {
            fs::path out = *dir / name;
            // Each picture is one frame of a lavfi filter source; the container follows the file
            // extension unless the extra options name a codec and format, as the two icons do.
            std::vector<std::string> args = {"-f", "lavfi", "-i", source, "-frames:v", "1"};
            args.insert(args.end(), extra.begin(), extra.end());
            args.push_back(out.string());
            ffmpeg(args);
            files[name] = out;
        };
        make("wide.png", "testsrc2=s=1000x500");
        make("square100.png", "testsrc2=s=100x100");
        make("square360.png", "testsrc2=s=360x360");
        make("photo.jpg", "testsrc2=s=4000x3000", {"-q:v", "3"});
        make("small.bmp", "testsrc2=s=64x48");
        make("grey.png", "color=c=gray:s=40x20,format=gray");
        make("deep.png", "color=c=blue:s=30x30,format=rgba64be");
        // 4096 x 2100 pixels of 8 bytes: within the side limit, beyond 64 MiB.
        make("deep_large.png", "color=c=blue:s=4096x2100,format=rgba64be");
        // A 4096 square of RGBA is exactly 64 MiB of result, and while it decodes the decoder
        // holds as much again of inflated rows; at 4096 x 1900 both fit.
        make("square4096.png", "color=c=0x3366CC@0.5:s=4096x4096,format=rgba");
        // 4096 × 1900 × 4 is 31,129,600 bytes; doubled for the decoder's rows it is 62,259,200,
        // under the 67,108,864 bytes of 64 MiB.
        make("rgba4096x1900.png", "color=c=0x3366CC@0.5:s=4096x1900,format=rgba");
        // The colour is 200, 30, 30 under zero alpha; TransparentPicture expects that colour back
        // rather than a blend.
        make("transparent.png", "color=c=0xC81E1E@0.0:s=64x64,format=rgba");
        // The same icon container holding a PNG image here and a BMP image in the next, so both
        // kinds are stored.
        make("icon_png.ico", "testsrc2=s=48x48,format=rgba", {"-c:v", "png", "-f", "ico"});
        make("icon_bmp.ico", "color=c=0x1E64C8:s=32x32,format=bgra", {"-c:v", "bmp", "-f", "ico"});
        // These three formats are rendered only to be refused in StoreRefusal.
        make("anim.gif", "testsrc2=s=64x64");
        make("still.webp", "testsrc2=s=64x64");
        make("still.tiff", "testsrc2=s=64x64");
        // Wider than the 360 pixels of a stored file: load_for_display refuses it, and
        // decode_image passes it at a limit of 4096 but not at 360.
        make("display400.jpg", "testsrc2=s=400x300");
    }
    void TearDown() override {
        delete dir;
        dir = nullptr;
    }
};

// Registering at namespace scope happens before the tests run; gtest owns the environment, and the
// pointer only gives the call a place to happen.
const testing::Environment* const pictures = testing::AddGlobalTestEnvironment(new Pictures);

// A 24-bit bitmap of any size, all black; ffmpeg rounds odd sizes of RGB pictures.
std::vector<std::uint8_t> black_bmp(std::uint32_t width, std::uint32_t height) {
    // Each BMP row is padded to a multiple of 4 bytes: width 10 gives 30 bytes, padded to 32;
    // width 4097 gives 12291, padded to 12292.
    const std::uint32_t row = (width * 3 + 3) / 4 * 4;
    // 54 is the 14-byte file header plus the 40-byte info header; pixel rows follow.
    const std::uint32_t size = 54 + row * height;
    // Zero-filled, so every pixel is black and unset header fields such as compression are zero.
    std::vector<std::uint8_t> b(size, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // The offsets 2, 10, 14, 18, 22, 26, 28 and 34 hold the file size, pixel offset, info header
    // size, width, height, planes, bits per pixel and image size, each little-endian.
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    b[26] = 1;
    b[28] = 24;
    put32(34, row * height);
    return b;
}

// A fresh copy each call, so a case may resize it without affecting others.
std::vector<std::uint8_t> picture(const std::string& name) {
    return bytes_of(Pictures::files.at(name));
}

struct Probe {
    int width = 0;
    int height = 0;
    std::string pix_fmt;
};

// ffprobe prints one CSV line such as "360,180,yuvj444p"; sscanf takes two numbers and at most 63
// format characters up to a comma or newline. On failure the fields stay 0 and empty, so the
// callers' comparisons fail too.
Probe probe(const fs::path& path) {
    auto result =
        test::run_command({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "stream=width,height,pix_fmt", "-of", "csv=p=0", path.string()});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    Probe p;
    char fmt[64] = {};
    std::sscanf(result.output.c_str(), "%d,%d,%63[^,\n]", &p.width, &p.height, fmt);
    p.pix_fmt = fmt;
    return p;
}

// sha256sum prints the hex digest first, so these 32 characters are the first 16 bytes of the
// file's SHA-256.
std::string sha256_prefix(const fs::path& path) {
    auto result = test::run_command({"sha256sum", path.string()});
    return result.output.substr(0, 32);
}

// Counts direct entries of any kind, including folders and links, without descending.
std::size_t files_in(const fs::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir))
        ++n;
    return n;
}

struct SizeCase {
    const char* picture;
    std::pair<int, int> full;
    std::pair<int, int> thumb;
};

class StoreEmbedded : public testing::TestWithParam<SizeCase> {};

TEST_P(StoreEmbedded, WritesBothFilesFittedAndNamedByHash) {
    test::DataDir data;
    const SizeCase& c = GetParam();
    auto bytes = picture(c.picture);

    // The hash is of the input bytes, not of the re-encoded JPEG, which is why it matches
    // sha256sum of the rendered file.
    auto hash = store_embedded(bytes);
    ASSERT_TRUE(hash);
    EXPECT_EQ(*hash, sha256_prefix(Pictures::files.at(c.picture)));
    const fs::path full = data / "artwork" / (*hash + ".jpg");
    const fs::path thumb = data / "artwork" / (*hash + "_sm.jpg");
    EXPECT_EQ(full, full_path(*hash));
    EXPECT_EQ(thumb, thumbnail_path(*hash));
    // Exactly the pair is left in the folder, with nothing else beside it.
    EXPECT_EQ(files_in(data / "artwork"), 2u);

    Probe f = probe(full);
    Probe t = probe(thumb);
    EXPECT_EQ(std::pair(f.width, f.height), c.full);
    EXPECT_EQ(std::pair(t.width, t.height), c.thumb);
    // Full-resolution chroma in both.
    EXPECT_EQ(f.pix_fmt, "yuvj444p");
    EXPECT_EQ(t.pix_fmt, "yuvj444p");
}

// The longer side becomes 360 for the full file and 80 for the thumbnail, keeping the aspect, and
// smaller pictures are enlarged: 1000 × 500 gives 360 × 180 and 80 × 40, and 64 × 48 gives 360 ×
// 270 and 80 × 60.
INSTANTIATE_TEST_SUITE_P(Sizes, StoreEmbedded,
                         testing::Values(SizeCase{"wide.png", {360, 180}, {80, 40}},
                                         SizeCase{"square100.png", {360, 360}, {80, 80}},
                                         SizeCase{"square360.png", {360, 360}, {80, 80}},
                                         SizeCase{"photo.jpg", {360, 270}, {80, 60}},
                                         SizeCase{"small.bmp", {360, 270}, {80, 60}},
                                         SizeCase{"icon_png.ico", {360, 360}, {80, 80}},
                                         SizeCase{"icon_bmp.ico", {360, 360}, {80, 80}},
                                         SizeCase{"grey.png", {360, 180}, {80, 40}},
                                         SizeCase{"deep.png", {360, 360}, {80, 80}}),
                         [](const auto& info) {
                             // gtest allows only letters, digits and underscores in parameter
                             // names, so "wide.png" becomes "wide_png".
                             std::string name = info.param.picture;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// The byte layout of a stored file: JFIF 1:1 without unit, no other metadata, baseline, and the
// standard luminance table scaled for quality 82.
TEST(StoredFile, IsABaselineJfifWithTheQualityTables) {
    test::DataDir data;
    auto hash = store_embedded(picture("wide.png"));
    ASSERT_TRUE(hash);
    auto jpeg = bytes_of(full_path(*hash));
    ASSERT_GT(jpeg.size(), 20u);
    ASSERT_EQ(jpeg[0], 0xFF);
    ASSERT_EQ(jpeg[1], 0xD8);

    std::vector<int> markers;
    std::vector<std::uint8_t> luma;
    std::size_t pos = 2;
    // Walks the segments after FF D8: each is FF, a marker byte and a big-endian length that
    // counts its own two bytes, so the next begins at pos + 2 + length. The walk stops at start of
    // scan, where entropy-coded data begins.
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        const int marker = jpeg[pos + 1];
        const std::size_t length = (jpeg[pos + 2] << 8) | jpeg[pos + 3];
        markers.push_back(marker);
        const std::uint8_t* seg = jpeg.data() + pos + 4;
        // In APP0, "JFIF\0" is followed by a two-byte version, which puts the unit byte at 7 and
        // the densities at 8 and 10.
        if (marker == 0xE0) {
            EXPECT_EQ(std::string(seg, seg + 5), std::string("JFIF\0", 5));
            EXPECT_EQ(seg[7], 0);                   // no unit
            EXPECT_EQ((seg[8] << 8) | seg[9], 1);   // X density
            EXPECT_EQ((seg[10] << 8) | seg[11], 1); // Y density
        }
        // The low nibble of a DQT segment's first byte is the table number; table 0 is taken as
        // luminance, and its 64 entries follow.
        if (marker == 0xDB && (seg[0] & 0x0F) == 0)
            luma.assign(seg + 1, seg + 65);
        if (marker == 0xDA)
            break;
        pos += 2 + length;
    }
    // 0xC0 is the baseline start of frame, 0xE1 the APP1 segment that carries Exif, and 0xE2 the
    // APP2 segment that carries ICC profiles.
    EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xC0), 1) << "baseline frame";
    EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xE1), 0) << "no Exif";
    EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xE2), 0) << "no colour profile";
    ASSERT_EQ(luma.size(), 64u);
    // The first row of the natural order, read at its zig-zag positions.
    const int zigzag[8] = {0, 1, 5, 6, 14, 15, 27, 28};
    // libjpeg turns quality 82 into 200 − 2 × 82 = 36 percent of the standard row 16, 11, 10, 16,
    // 24, 40, 51, 61, rounded: 16 gives 5.76, so 6, and 61 gives 21.96, so 22.
    const int expected[8] = {6, 4, 4, 6, 9, 14, 18, 22};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(luma[zigzag[i]], expected[i]) << i;
}

// A failed stat is reported, and the zero-initialised struct then gives inode 0.
ino_t inode(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

TEST(StoreEmbeddedTwice, SamePictureIsStoredOnce) {
    test::DataDir data;
    auto bytes = picture("square100.png");
    auto first = store_embedded(bytes);
    ASSERT_TRUE(first);
    const ino_t full_inode = inode(full_path(*first));
    const ino_t thumb_inode = inode(thumbnail_path(*first));

    auto second = store_embedded(bytes);
    // The second call finds both files present and returns the hash without writing.
    EXPECT_EQ(second, first);
    EXPECT_EQ(files_in(data / "artwork"), 2u);
    // Replacing a file renames a new one over it; the same inode means nothing was written.
    EXPECT_EQ(inode(full_path(*first)), full_inode);
    EXPECT_EQ(inode(thumbnail_path(*first)), thumb_inode);
}

TEST(StoreEmbeddedTwice, MissingThumbnailRebuildsThePair) {
    test::DataDir data;
    auto bytes = picture("square100.png");
    auto hash = store_embedded(bytes);
    ASSERT_TRUE(hash);
    const ino_t full_inode = inode(full_path(*hash));
    // Only the thumbnail is removed; the full file stays in place.
    fs::remove(thumbnail_path(*hash));

    EXPECT_EQ(store_embedded(bytes), hash);
    EXPECT_TRUE(fs::exists(thumbnail_path(*hash)));
    // A new inode for the full file shows that the whole pair was written again, not just the
    // thumbnail.
    EXPECT_NE(inode(full_path(*hash)), full_inode);
}

// bytes is a function so each input is built while the test runs; the Values list is evaluated at
// registration, before the environment has rendered the pictures that picture() reads.
struct RefusalCase {
    const char* name;
    std::function<std::vector<std::uint8_t>()> bytes;
    bool logged; // the DEBUG line; size refusals log nothing
};

class StoreRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(StoreRefusal, GivesNoHash) {
    test::DataDir data;
    log::Capture capture;
    auto bytes = GetParam().bytes();
    EXPECT_FALSE(store_embedded(bytes));
    // Decoding refusals must log the message exactly once under "fenwa_music::artwork"; size
    // refusals must log no line at all.
    EXPECT_EQ(capture.count({"embedded artwork could not be decoded", "fenwa_music::artwork"}),
              GetParam().logged ? 1u : 0u);
    if (!GetParam().logged) {
        EXPECT_TRUE(capture.lines().empty());
    }
    // A refusal may come before the folder exists, so an absent folder also passes.
    if (fs::exists(data / "artwork")) {
        EXPECT_EQ(files_in(data / "artwork"), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, StoreRefusal,
    testing::Values(RefusalCase{"empty", [] { return std::vector<std::uint8_t>{}; }, false},
                    RefusalCase{"over_8_MiB",
                                [] {
                                    auto b = picture("square100.png");
                                    // One byte over MAX_EMBEDDED_BYTES, padded after a valid PNG,
                                    // so only the size can refuse it.
                                    b.resize(MAX_EMBEDDED_BYTES + 1);
                                    return b;
                                },
                                false},
                    RefusalCase{"truncated_png",
                                [] {
                                    auto b = picture("wide.png");
                                    // Halving the file keeps the headers readable but cuts off the
                                    // image data.
                                    b.resize(b.size() / 2);
                                    return b;
                                },
                                true},
                    RefusalCase{"truncated_jpeg",
                                [] {
                                    auto b = picture("display400.jpg");
                                    b.resize(b.size() / 2);
                                    return b;
                                },
                                true},
                    RefusalCase{"header_only_jpeg",
                                [] {
                                    auto b = picture("photo.jpg");
                                    b.resize(200);
                                    return b;
                                },
                                true},
                    RefusalCase{"wider_than_4096", [] { return black_bmp(4097, 10); }, true},
                    RefusalCase{"taller_than_4096", [] { return black_bmp(10, 4097); }, true},
                    RefusalCase{"decode_over_64_MiB", [] { return picture("deep_large.png"); },
                                true},
                    RefusalCase{"result_and_decoder_buffers_over_64_MiB",
                                [] { return picture("square4096.png"); }, true},
                    RefusalCase{"gif", [] { return picture("anim.gif"); }, true},
                    RefusalCase{"webp", [] { return picture("still.webp"); }, true},
                    RefusalCase{"tiff", [] { return picture("still.tiff"); }, true},
                    RefusalCase{"text",
                                [] {
                                    return std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'};
                                },
                                true}),
    [](const auto& info) { return std::string(info.param.name); });

// An input equal to MAX_EMBEDDED_BYTES passes, so the check refuses only larger inputs.
TEST(StoreEmbeddedLimit, ExactlyEightMebibytesIsAccepted) {
    test::DataDir data;
    auto bytes = picture("square100.png");
    bytes.resize(MAX_EMBEDDED_BYTES); // padding after the end chunk is never read
    EXPECT_TRUE(store_embedded(bytes));
}

TEST(StoreEmbeddedFailure, UncreatableFolderIsLogged) {
    test::TempDir dir;
    test::write_file(dir / "file", "x");
    // The data folder is set to a regular file, so the artwork folder beneath it can't be created.
    test::ScopedEnv env("FENWA_MUSIC_DATA_DIR", (dir / "file").string());
    log::Capture capture;
    EXPECT_FALSE(store_embedded(picture("square100.png")));
    EXPECT_TRUE(capture.contains({"WARN", "could not create artwork directory", "dir="}));
}

TEST(StoreEmbeddedFailure, UnwritableFullSizeFileIsLoggedAndNoThumbnailIsTried) {
    test::DataDir data;
    auto bytes = picture("square100.png");
    // The hash is taken first to learn the full file's name before anything is stored.
    const std::string hash = content_hash(bytes).value();
    // A folder in place of the full-size file makes the rename fail.
    fs::create_directories(data / "artwork" / (hash + ".jpg") / "inside");
    log::Capture capture;
    EXPECT_FALSE(store_embedded(bytes));
    EXPECT_TRUE(capture.contains({"WARN", "failed to write full-size artwork", "error="}));
    // The thumbnail is written only after the full file succeeds.
    EXPECT_FALSE(fs::exists(data / "artwork" / (hash + "_sm.jpg")));
}

// While OpenSSL is told to take digests only from a provider that isn't there, every digest
// fails, as it does when the library can't allocate.
class DigestsFail {
public:
    // Demands, on the default library context, a provider name that no loaded provider has, so
    // every digest fetch fails.
    DigestsFail() { EXPECT_EQ(EVP_set_default_properties(nullptr, "provider=fenwa-none"), 1); }
    // An empty property string lifts the demand for the tests that follow.
    ~DigestsFail() { EVP_set_default_properties(nullptr, ""); }
};

TEST(StoreEmbeddedFailure, FailedHashStoresNothingAndGivesNoHash) {
    test::DataDir data;
    const auto bytes = picture("square100.png");
    // A hash taken while digests work, compared with the hash taken after they are restored.
    const auto good = content_hash(bytes);
    ASSERT_TRUE(good);
    log::Capture capture;
    {
        // Digests fail only inside this block; the destructor restores them before the checks
        // below.
        DigestsFail failing;
        EXPECT_EQ(content_hash(bytes), std::nullopt);
        EXPECT_EQ(store_embedded(bytes), std::nullopt);
    }
    EXPECT_TRUE(capture.contains({"WARN", "embedded artwork could not be hashed"}));
    // Hashing fails before any write, so the folder is absent or empty.
    EXPECT_TRUE(!fs::exists(data / "artwork") || files_in(data / "artwork") == 0);
    EXPECT_EQ(content_hash(bytes), good);
}

TEST(TransparentPicture, AlphaIsDroppedNotBlended) {
    test::DataDir data;
    auto hash = store_embedded(picture("transparent.png"));
    ASSERT_TRUE(hash);
    auto shown = load_for_display(full_path(*hash));
    ASSERT_TRUE(shown);
    // Pixel (180, 180) of the 360 × 360 RGBA result starts at byte (180 × 360 + 180) × 4 =
    // 259,920.
    const std::uint8_t* centre = shown->pixels.data() + (180 * 360 + 180) * 4;
    // The tolerance of 6 allows for JPEG loss; alpha is 255 because a JPEG stores none.
    EXPECT_NEAR(centre[0], 200, 6);
    EXPECT_NEAR(centre[1], 30, 6);
    EXPECT_NEAR(centre[2], 30, 6);
    EXPECT_EQ(centre[3], 255);
}

TEST(FilePath, AcceptsOnly32HexDigits) {
    const fs::path folder = "/art";
    const std::string upper = "0123456789ABCDEF0123456789abcdef";
    struct Case {
        std::string hash;
        bool thumbnail;
        std::string name;
    };
    // Exactly 32 hex digits in either case pass. A string of 31 or 33 characters, a non-hex
    // character or an empty string maps to the same hidden name, whatever the thumbnail flag. The
    // path case is 32 characters, so length alone does not reject it.
    const Case cases[] = {
        {upper, false, upper + ".jpg"},
        {upper, true, upper + "_sm.jpg"},
        {upper.substr(1), false, ".invalid-artwork-hash.jpg"},
        {upper + "0", true, ".invalid-artwork-hash.jpg"},
        {"g" + upper.substr(1), false, ".invalid-artwork-hash.jpg"},
        {"../../../../etc/passwd0123456789", false, ".invalid-artwork-hash.jpg"},
        {"", false, ".invalid-artwork-hash.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(file_path(folder, c.hash, c.thumbnail), folder / c.name) << c.hash;
}

TEST(Cache, SizeCountsFilesAndClearEmptiesTheFolder) {
    test::DataDir data;
    // Without an artwork folder the size is 0, not a failure.
    EXPECT_EQ(cache_size(), 0u); // no folder yet

    auto hash = store_embedded(picture("wide.png"));
    ASSERT_TRUE(hash);
    test::write_file(data / "artwork" / "smtc-default-cover.png", "12345");
    fs::create_directories(data / "artwork" / "nested");
    test::write_file(data / "artwork" / "nested" / "deep.bin", "1234567");
    test::write_file(data / "outside.bin", std::string(1000, 'x'));
    fs::create_symlink(data / "outside.bin", data / "artwork" / "link");

    // The nested file counts but the link's 1000-byte target does not: full + thumbnail + 5 + 7.
    const std::uint64_t expected =
        fs::file_size(full_path(*hash)) + fs::file_size(thumbnail_path(*hash)) + 5 + 7;
    EXPECT_EQ(cache_size(), expected);

    ASSERT_TRUE(clear_cache());
    EXPECT_TRUE(fs::is_directory(data / "artwork"));
    // Clearing removes files, folders and the link, but keeps the folder itself.
    EXPECT_EQ(files_in(data / "artwork"), 0u);
    EXPECT_EQ(cache_size(), 0u);
    EXPECT_TRUE(fs::exists(data / "outside.bin")); // a link's target is not removed
}

TEST(Cache, ClearCreatesAMissingFolder) {
    test::DataDir data;
    ASSERT_TRUE(clear_cache());
    EXPECT_TRUE(fs::is_directory(data / "artwork"));
}

TEST(LoadForDisplay, GivesRgbaOfStoredFilesOnly) {
    test::DataDir data;
    auto hash = store_embedded(picture("wide.png"));
    ASSERT_TRUE(hash);

    auto full = load_for_display(full_path(*hash));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width, 360u);
    EXPECT_EQ(full->height, 180u);
    // Decoded for display at 4 bytes per pixel: 360 × 180 × 4.
    EXPECT_EQ(full->pixels.size(), 360u * 180 * 4);

    auto grey = load_for_display(Pictures::files.at("grey.png"));
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->pixels.size(), 40u * 20 * 4);
    // Grey is expanded to equal red, green and blue with an opaque alpha.
    EXPECT_EQ(grey->pixels[0], grey->pixels[1]);
    EXPECT_EQ(grey->pixels[3], 255);

    // A user replaced the stored file with a larger picture.
    fs::copy_file(Pictures::files.at("display400.jpg"), full_path(*hash),
                  fs::copy_options::overwrite_existing);
    // A valid 400 × 300 JPEG is refused because it is larger than a stored file may be.
    EXPECT_FALSE(load_for_display(full_path(*hash)));
    EXPECT_FALSE(load_for_display(data / "artwork" / "missing.jpg"));

    auto big = picture("square100.png");
    big.resize(MAX_EMBEDDED_BYTES + 1);
    test::write_file(data / "big.png", std::string(big.begin(), big.end()));
    // A file over MAX_EMBEDDED_BYTES on disk is refused too.
    EXPECT_FALSE(load_for_display(data / "big.png"));
}

TEST(DecodeImage, KeepsTheDecodersLayout) {
    struct Case {
        const char* picture;
        std::uint8_t channels;
        bool sixteen;
    };
    for (const Case& c : {Case{"grey.png", 1, false}, Case{"wide.png", 3, false},
                          Case{"transparent.png", 4, false}, Case{"deep.png", 4, true}}) {
        // Channels and bit depth stay as decoded: 1 for grey, 3 for RGB, 4 for RGBA, with rgba64be
        // flagged sixteen-bit; the second argument is the side limit.
        auto image = decode_image(picture(c.picture), STORE_SIDE_LIMIT);
        ASSERT_TRUE(image) << c.picture << ": " << image.error();
        EXPECT_EQ(image->channels, c.channels) << c.picture;
        EXPECT_EQ(image->sixteen_bit, c.sixteen) << c.picture;
    }
    // The decoder's buffers and the result fit within 64 MiB together.
    auto within = decode_image(picture("rgba4096x1900.png"), STORE_SIDE_LIMIT);
    ASSERT_TRUE(within) << within.error();
    EXPECT_EQ(within->samples8.size(), 4096u * 1900u * 4u);
    // Byte 4 is the red of the second pixel, from the colour 0x3366CC.
    EXPECT_EQ(within->samples8[4], 0x33);
    // A width of exactly 4096 passes, so the side limit is inclusive.
    auto edge = decode_image(black_bmp(4096, 3), STORE_SIDE_LIMIT);
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->width, 4096u);
    // The limit is the caller's: the same picture passes at 4096 and fails at 360.
    EXPECT_TRUE(decode_image(picture("display400.jpg"), 4096));
    EXPECT_FALSE(decode_image(picture("display400.jpg"), 360));
}

} // namespace
} // namespace fenwa::artwork
