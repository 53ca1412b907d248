// TakeNetrcCredentials over netrc files of the forms curl reads.
#include "viewer/netrc_lookup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// The file and the host go in together with what the URL already holds; user and password are what
// the URL must hold afterwards.
struct NetrcCase {
    const char* what;
    const char* file;
    const char* host;
    const char* urlUser; // nullptr: the URL names none
    const char* urlPassword;
    const char* user; // expected; nullptr: none
    const char* password;
};

// A login is taken only together with its password, and what the URL itself names is kept: with
// user ann and only bob in the file, ann stays and no password is added. In the macro case the
// blank line ends the macdef, so the entry directly under it belongs to the macro and the one
// after the blank line counts.
const NetrcCase Cases[] = {
    {"the host's user and password", "machine cam.local login ann password se:cret\n", "cam.local",
     nullptr, nullptr, "ann", "se:cret"},
    {"the host in another case, words over several lines",
     "machine other login x password y\nmachine\tCAM.local\n  login ann\n  password pw\n",
     "cam.local", nullptr, nullptr, "ann", "pw"},
    {"the entry of the URL's user",
     "machine cam login bob password b\nmachine cam login ann password a", "cam", "ann", nullptr,
     "ann", "a"},
    {"no entry for the URL's user", "machine cam login bob password b\n", "cam", "ann", nullptr,
     "ann", nullptr},
    {"default for any other host",
     "machine other login x password y\ndefault login me password m\n", "cam", nullptr, nullptr,
     "me", "m"},
    {"a macro passed over",
     "macdef init\nmachine cam login evil password e\n\nmachine cam login ann password a\n", "cam",
     nullptr, nullptr, "ann", "a"},
    {"another host only", "machine other login x password y\n", "cam", nullptr, nullptr, nullptr,
     nullptr},
    {"a password in the URL stays", "machine cam login ann password netrc\n", "cam", "ann", "url",
     "ann", "url"},
    {"an entry without a password gives nothing", "machine cam login ann\n", "cam", nullptr,
     nullptr, nullptr, nullptr},
};

TEST(NetrcLookup, GivesTheCredentialsOfTheHostsEntry) {
    char path[] = "/tmp/kelvano-netrc-XXXXXX";
    // mkstemp replaces the X's in path and creates the file. Only the name is needed, so the
    // descriptor is closed at once.
    int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    for (const NetrcCase& c : Cases) {
        SCOPED_TRACE(c.what);
        // Mode "w" empties the file, so no entry of the case before is left in it.
        std::FILE* file = std::fopen(path, "w");
        std::fputs(c.file, file);
        std::fclose(file);
        CameraUrl url{};
        // The flag is kept apart from the text, so a user that is absent differs from one that is
        // empty.
        url.hasUser = c.urlUser != nullptr;
        std::snprintf(url.user, sizeof url.user, "%s", c.urlUser ? c.urlUser : "");
        url.hasPassword = c.urlPassword != nullptr;
        std::snprintf(url.password, sizeof url.password, "%s", c.urlPassword ? c.urlPassword : "");
        // The URL is changed in place, so it has to hold its own credentials before this call.
        TakeNetrcCredentials(path, c.host, &url);
        EXPECT_EQ(url.hasUser, c.user != nullptr);
        // The text is compared even where no user is expected: a login that was read but not taken
        // must not be left in the buffer.
        EXPECT_STREQ(url.user, c.user ? c.user : "");
        EXPECT_EQ(url.hasPassword, c.password != nullptr);
        EXPECT_STREQ(url.password, c.password ? c.password : "");
    }
    std::remove(path);
}

TEST(NetrcLookup, NoFileLeavesTheUrlAsItWas) {
    CameraUrl url{};
    TakeNetrcCredentials("/nonexistent/.netrc", "cam", &url);
    EXPECT_FALSE(url.hasUser);
    EXPECT_FALSE(url.hasPassword);
}

} // namespace
