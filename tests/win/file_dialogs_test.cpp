// The folder, open and save dialogs as the desktop offers them: a file chooser portal on the
// session bus (a stand-in service here), and zenity (a stand-in script) where there is none; and
// xdg-open for showing a folder.

#include "win/default_handler.hpp"
#include "win/file_dialogs.hpp"

#include "support/support.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace fenwa::win::dialogs {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A file chooser portal on the session bus that answers every request at once with what the
// test set, and remembers what it was asked.
class FakePortal {
public:
    // Claims the portal name on its own session bus connection and serves OpenFile and SaveFile,
    // each taking a parent window, a title and an options dictionary and returning a request path;
    // the event loop runs on a background thread so the test's dialog calls are answered.
    FakePortal() {
        connection_ = sdbus::createSessionBusConnection();
        connection_->requestName(std::string(PORTAL_NAME));
        object_ = sdbus::createObject(*connection_, std::string(PORTAL_PATH));
        for (const char* method : {"OpenFile", "SaveFile"})
            object_->registerMethod(
                std::string(FILE_CHOOSER), method, "ssa{sv}", "o",
                [this, method](sdbus::MethodCall call) { answer(method, std::move(call)); });
        object_->finishRegistration();
        connection_->enterEventLoopAsync();
    }
    // Leaves the event loop first so no answer is running while the objects it uses are destroyed,
    // then gives the name back so the next test's portal can take it.
    ~FakePortal() {
        connection_->leaveEventLoop();
        requests_.clear();
        object_.reset();
        connection_->releaseName(std::string(PORTAL_NAME));
    }

    // The response code to send: in these tests 0 means a choice was made and 1 means cancelled.
    std::uint32_t code = 0;
    // Sent back in the results dictionary under "uris".
    std::vector<std::string> uris;

    struct Asked {
        std::string method;
        std::string title;
        std::map<std::string, sdbus::Variant> options;
    };
    // Answers run on the bus thread, so the copy is taken under the lock.
    Asked asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    // Reads the call, records it, replies with the request path built from the caller's unique
    // name and handle_token, then emits Response on a new object at that path with the set code
    // and uris.
    void answer(const std::string& method, sdbus::MethodCall call) {
        std::string parent, title;
        std::map<std::string, sdbus::Variant> options;
        call >> parent >> title >> options;
        const std::string path =
            request_path(call.getSender(), options.at("handle_token").get<std::string>());
        {
            std::lock_guard lock(mutex_);
            asked_ = Asked{method, title, options};
        }
        auto reply = call.createReply();
        reply << sdbus::ObjectPath(path);
        reply.send();
        auto request = sdbus::createObject(*connection_, path);
        request->registerSignal("Response")
            .onInterface(std::string(PORTAL_REQUEST))
            .withParameters<std::uint32_t, std::map<std::string, sdbus::Variant>>();
        request->finishRegistration();
        std::map<std::string, sdbus::Variant> results;
        results["uris"] = sdbus::Variant(uris);
        request->emitSignal("Response")
            .onInterface(std::string(PORTAL_REQUEST))
            .withArguments(code, results);
        // Kept until destruction so the request path stays registered after the signal.
        requests_.push_back(std::move(request));
    }

    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IObject> object_;
    std::vector<std::unique_ptr<sdbus::IObject>> requests_;
    std::mutex mutex_;
    Asked asked_;
};

// Two extensions, which come out as the patterns *.m3u8 and *.m3u in that order.
const FileFilter PLAYLIST{"Playlist", {"m3u8", "m3u"}};

TEST(PortalDialog, AFolderIsChosenThroughThePortal) {
    FakePortal portal;
    portal.uris = {"file:///home/me/Music%20Box"};
    // Request fields in order: kind, title, filters, starting folder, suggested name.
    auto result = portal_dialog({DialogKind::Folder, "Choose a folder of music", {}, "/srv", ""});
    EXPECT_EQ(result.outcome, Outcome::Chosen);
    // The percent-encoded space in the URI is decoded in the path.
    EXPECT_EQ(result.paths, std::vector<fs::path>{"/home/me/Music Box"});
    auto asked = portal.asked();
    EXPECT_EQ(asked.method, "OpenFile");
    EXPECT_EQ(asked.title, "Choose a folder of music");
    EXPECT_TRUE(asked.options.at("directory").get<bool>());
    // Choosing a folder does not ask for several at once.
    EXPECT_FALSE(asked.options.contains("multiple"));
    auto start = asked.options.at("current_folder").get<std::vector<std::uint8_t>>();
    // The starting folder is sent as a byte array that ends in a NUL byte.
    EXPECT_EQ(std::string(start.begin(), start.end()), std::string("/srv\0", 5));
}

TEST(PortalDialog, SaveSuggestsTheNameAndFilters) {
    FakePortal portal;
    portal.uris = {"file:///tmp/Road%20trip.m3u8"};
    auto result = portal_dialog({DialogKind::Save, "", {PLAYLIST}, {}, "Road trip.m3u8"});
    EXPECT_EQ(result.paths, std::vector<fs::path>{"/tmp/Road trip.m3u8"});
    auto asked = portal.asked();
    EXPECT_EQ(asked.method, "SaveFile");
    EXPECT_EQ(asked.options.at("current_name").get<std::string>(), "Road trip.m3u8");
    using Filter =
        sdbus::Struct<std::string, std::vector<sdbus::Struct<std::uint32_t, std::string>>>;
    // Filters go as a list of names, each with a list of numbered patterns; each pattern is "*."
    // plus the extension.
    auto filters = asked.options.at("filters").get<std::vector<Filter>>();
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(std::get<0>(filters[0]), "Playlist");
    auto patterns = std::get<1>(filters[0]);
    ASSERT_EQ(patterns.size(), 2u);
    EXPECT_EQ(std::get<1>(patterns[0]), "*.m3u8");
    EXPECT_EQ(std::get<1>(patterns[1]), "*.m3u");
}

TEST(PortalDialog, CancelAndSeveralFiles) {
    FakePortal portal;
    // A nonzero code gives Cancelled even though uris are present.
    portal.code = 1;
    portal.uris = {"file:///a.mp3"};
    EXPECT_EQ(portal_dialog({DialogKind::OpenFiles, "", {}, {}, ""}).outcome, Outcome::Cancelled);
    portal.code = 0;
    portal.uris = {"file:///a.mp3", "file:///b%23.flac", "https://example.com/x.mp3"};
    auto result = portal_dialog({DialogKind::OpenFiles, "", {}, {}, ""});
    // Only local files are taken, in the order given.
    EXPECT_EQ(result.paths, (std::vector<fs::path>{"/a.mp3", "/b#.flac"}));
    EXPECT_TRUE(portal.asked().options.at("multiple").get<bool>());
}

TEST(PortalDialog, NoPortalOnTheBusIsUnavailable) {
    // No FakePortal is alive here, so nothing owns the name and the result is Unavailable rather
    // than an error.
    EXPECT_EQ(portal_dialog({DialogKind::Folder, "x", {}, {}, ""}).outcome, Outcome::Unavailable);
}

TEST(RequestPath, FollowsTheCallersUniqueName) {
    // The unique name loses its leading colon and has its dots turned into underscores, under the
    // request prefix.
    EXPECT_EQ(request_path(":1.42", "t7"), "/org/freedesktop/portal/desktop/request/1_42/t7");
}

// A stand-in program that writes each argument it got on a line of `args` and answers like
// zenity: `output` on standard output and the exit code `code`.
fs::path fake_program(const fs::path& dir, const std::string& output, int code) {
    // Each argument is written followed by a line holding only "--", so arguments that contain
    // newlines can be split back apart; output sits inside single quotes, so it must not contain
    // one.
    fs::path script = dir / "fake-helper";
    std::ofstream out(script);
    out << "#!/bin/sh\n"
        << "for a in \"$@\"; do printf '%s\\n--\\n' \"$a\"; done > '" << (dir / "args").string()
        << "'\n"
        << "printf '%s' '" << output << "'\n"
        << "exit " << code << "\n";
    out.close();
    ::chmod(script.c_str(), 0755);
    return script;
}

// Splits the recorded text on "\n--\n"; text after the last marker is ignored, and a missing file
// gives an empty list.
std::vector<std::string> recorded_args(const fs::path& dir) {
    std::ifstream in(dir / "args");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> args;
    std::size_t at = 0;
    while (true) {
        auto end = text.find("\n--\n", at);
        if (end == std::string::npos)
            break;
        args.push_back(text.substr(at, end - at));
        at = end + 4;
    }
    return args;
}

TEST(ZenityDialog, TakesEachPieceAsOneArgumentAndReadsTheLines) {
    test::TempDir dir;
    // The chosen paths contain a space and "$(x)", which must come back literally.
    auto program = fake_program(dir.path(), "/m/a b.mp3\n/m/$(x).flac\n", 0);
    // The title is full of shell syntax; it comes back unchanged as one argument only if no shell
    // reinterprets it.
    const std::string title = "It's \"quoted\"; $(rm -rf /) `x`";
    auto result = zenity_dialog(
        {DialogKind::OpenFiles, title, {{"Audio", {"mp3", "flac"}}}, {}, ""}, program.string());
    EXPECT_EQ(result.outcome, Outcome::Chosen);
    EXPECT_EQ(result.paths, (std::vector<fs::path>{"/m/a b.mp3", "/m/$(x).flac"}));
    // The separator argument holds a real newline, which is why the recorder splits on its own
    // marker lines.
    EXPECT_EQ(recorded_args(dir.path()),
              (std::vector<std::string>{"--file-selection", "--multiple", "--separator=\n",
                                        "--title=" + title, "--file-filter=Audio | *.mp3 *.flac"}));
}

TEST(ZenityDialog, FormsOfTheRequest) {
    struct Case {
        DialogRequest request;
        std::vector<std::string> args;
    };
    // A starting folder gets a trailing slash; an empty title or name adds no argument; saving
    // adds --save, --confirm-overwrite and the suggested name.
    const Case cases[] = {
        {{DialogKind::Folder, "Save YouTube audio to\u2026", {}, "/home/me/Music", ""},
         {"z", "--file-selection", "--directory", "--title=Save YouTube audio to\u2026",
          "--filename=/home/me/Music/"}},
        {{DialogKind::Folder, "", {}, {}, ""}, {"z", "--file-selection", "--directory"}},
        {{DialogKind::OpenFile, "", {PLAYLIST}, {}, ""},
         {"z", "--file-selection", "--file-filter=Playlist | *.m3u8 *.m3u"}},
        {{DialogKind::Save, "", {PLAYLIST}, {}, "Mix.m3u8"},
         {"z", "--file-selection", "--save", "--confirm-overwrite", "--filename=Mix.m3u8",
          "--file-filter=Playlist | *.m3u8 *.m3u"}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(zenity_args(k.request, "z"), k.args);
}

TEST(ZenityDialog, CancelAndAMissingProgram) {
    test::TempDir dir;
    auto program = fake_program(dir.path(), "", 1);
    // Exit code 1 means cancelled, even for a default request.
    EXPECT_EQ(zenity_dialog({}, program.string()).outcome, Outcome::Cancelled);
    // A program that cannot be started gives Unavailable.
    EXPECT_EQ(zenity_dialog({}, (dir / "no-such-program").string()).outcome, Outcome::Unavailable);
}

TEST(DefaultHandler, OpensAnAbsolutePathAsOneArgument) {
    test::TempDir dir;
    auto program = fake_program(dir.path(), "", 0);
    // The path has an option-like segment and a shell separator, yet it must reach the program as
    // exactly one argument.
    const fs::path folder = "/music/-rf ; echo hi";
    ASSERT_TRUE(open_path(folder, program.string()).has_value());
    // The child runs on by itself; give it a moment to write.
    for (int i = 0; i < 200 && recorded_args(dir.path()).empty(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(recorded_args(dir.path()), std::vector<std::string>{folder.string()});

    // A relative path is refused.
    EXPECT_FALSE(open_path("music/x", program.string()).has_value());
    EXPECT_FALSE(open_path("/music", (dir / "missing").string()).has_value());
    // open_address gives no value for this file URI.
    EXPECT_FALSE(open_address("file:///etc/passwd", program.string()).has_value());
}

} // namespace
} // namespace fenwa::win::dialogs
