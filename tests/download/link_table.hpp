/*
 * Each row pairs an input with the exact text expected from canonical_video_url. Accepted forms
 * include watch links with extra parameters, short, shorts, live and embed paths, mixed-case
 * scheme and host, backslashes, extra slashes, dot segments, default ports, Unicode and full-width
 * spacing or letters, and the length limit. Every accepted row expects the same canonical link.
 * The error rows run from a malformed URL through a non-direct link and a wrong path form to a bad
 * video ID.
 */
#pragma once

// Pasted links and what link checking makes of them: the canonical link, or the error's full
// text. Shared by the link test and the differential test against Node's URL parser.

#include "download/link.hpp"

#include <string>
#include <vector>

namespace fenwa::download::test {

// Every accepted row expects CANONICAL, which is built from ID, so changing ID moves all those
// expectations together.
inline const std::string ID = "dQw4w9WgXcQ";
inline const std::string CANONICAL = "https://www.youtube.com/watch?v=" + ID;
inline const std::string NOT_A_LINK = "Paste a valid YouTube video URL.";
inline const std::string NOT_DIRECT = "Use a direct YouTube video link.";
inline const std::string LINK_FORM =
    "Use a youtube.com/watch, shorts, live, embed or youtu.be video link";
inline const std::string BAD_ID = "The YouTube video ID is invalid.";

// Same shape as invalid_url_error's full text: the fixed sentence, a colon, then the parser's
// cause.
inline std::string parse_fault(const std::string& cause) {
    return "Paste a valid YouTube video URL: " + cause;
}

struct LinkCase {
    std::string input;
    std::string expected; // the canonical link, or the error's full text
};

// long_ok is padded with 'a' inside an ignored query parameter to exactly MAX_LINK_BYTES, which
// must exceed the prefix for resize to pad rather than cut. One byte more turns the row into
// NOT_A_LINK.
inline std::vector<LinkCase> link_table() {
    std::string long_ok = "https://www.youtube.com/watch?v=" + ID + "&pad=";
    long_ok.resize(MAX_LINK_BYTES, 'a');
    // Notable pairs: port 443 over http is not direct while port 99999 is a parse fault. A tab, C1
    // or DEL character inside the link is refused. A trailing dot on the host is the wrong form.
    // With two v parameters, the invalid first one decides. An empty youtu.be path is a bad ID,
    // but an empty embed path is the wrong form.
    return {
        {"https://www.youtube.com/watch?v=" + ID + "&list=PL0123&t=42s", CANONICAL},
        {"youtu.be/" + ID, CANONICAL},
        {"https://youtu.be/" + ID + "?si=tracking", CANONICAL},
        {"https://youtu.be/" + ID + "#t=1", CANONICAL},
        {"youtube.com/shorts/" + ID + "/", CANONICAL},
        {"HTTP://M.YOUTUBE.COM/watch?v=" + ID, CANONICAL},
        {"https://music.youtube.com/watch?feature=share&v=" + ID, CANONICAL},
        {"https://www.youtube.com/live/" + ID + "?feature=share", CANONICAL},
        {"https://www.youtube.com/embed/" + ID, CANONICAL},
        {"https://www.youtube.com/watch/?v=" + ID, CANONICAL},
        {"https://www.youtube.com\\watch?v=" + ID, CANONICAL},
        {"https:///www.youtube.com/watch?v=" + ID, CANONICAL},
        {"https://www.youtube.com/a/../watch?v=" + ID, CANONICAL},
        {"https://www.youtube.com/watch?v=dQw4w9WgXc%51", CANONICAL},
        {"https://www.youtube.com:443/watch?v=" + ID, CANONICAL},
        {"http://www.youtube.com:80/watch?v=" + ID, CANONICAL},
        {"\t https://youtu.be/" + ID + "\n", CANONICAL},
        {"\u3000youtu.be/" + ID + "\u00a0", CANONICAL},
        {"\uff59\uff4f\uff55\uff54\uff55.\uff42\uff45/" + ID, CANONICAL},
        {long_ok, CANONICAL},
        {long_ok + "a", NOT_A_LINK},
        {"https://www.youtube.com/watch?v=" + ID + "\tx", NOT_A_LINK},
        {"https://youtu.be/\u0085" + ID, NOT_A_LINK},
        {"https://youtu.be/\x7f" + ID, NOT_A_LINK},
        {"https://user@www.youtube.com/watch?v=" + ID, NOT_DIRECT},
        {"https://:secret@www.youtube.com/watch?v=" + ID, NOT_DIRECT},
        {"https://www.youtube.com:8443/watch?v=" + ID, NOT_DIRECT},
        {"http://www.youtube.com:443/watch?v=" + ID, NOT_DIRECT},
        {"https://www.youtube.com/playlist?list=PL0123", LINK_FORM},
        {"https://www.youtube.com/@somechannel", LINK_FORM},
        {"https://www.youtube.com/WATCH?v=" + ID, LINK_FORM},
        {"https://www.youtube.com/watch?feature=share", LINK_FORM},
        {"https://www.youtube.com/watch?V=" + ID, LINK_FORM},
        {"https://youtu.be/" + ID + "/more", LINK_FORM},
        {"https://www.youtube.com./watch?v=" + ID, LINK_FORM},
        {"https://vimeo.com/" + ID, LINK_FORM},
        {"https://youtube.com.example.org/watch?v=" + ID, LINK_FORM},
        {"https://[::1]/watch?v=" + ID, LINK_FORM},
        {"https://youtu.be/", BAD_ID},
        {"https://www.youtube.com/watch?v=dQw4w9WgXc", BAD_ID},
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQQ", BAD_ID},
        {"https://www.youtube.com/watch?v=dQw4w9.gXcQ", BAD_ID},
        {"https://www.youtube.com/watch?v=dQw4w9+gXcQ", BAD_ID},
        {"https://www.youtube.com/watch?v=abc&v=" + ID, BAD_ID},
        {"https://www.youtube.com/shorts/" + ID + "/extra", BAD_ID},
        {"https://www.youtube.com/embed/", LINK_FORM},
        {"", parse_fault("empty host")},
        {"   ", parse_fault("empty host")},
        {"https://user@/watch", parse_fault("empty host")},
        {"https://www.youtube.com:99999/watch?v=" + ID, parse_fault("invalid port number")},
        {"javascript:alert(1)", parse_fault("invalid port number")},
        {"https://256.0.0.1/", parse_fault("invalid IPv4 address")},
        {"https://[::1/", parse_fault("invalid IPv6 address")},
        {"https://xn--a.com/", parse_fault("invalid international domain name")},
        {"https://exa mple.com/", parse_fault("invalid domain character")},
        {"https://www.you%7Ctube.com/", parse_fault("invalid domain character")},
    };
}

} // namespace fenwa::download::test
