/*
 * Looks up a camera's user and password in a netrc file. The file is read as a flat run of words,
 * so line ends matter only within macro definitions. One entry is gathered at a time and offered
 * to TakeEntry when the next "machine" or "default" word shows that it is finished, and the last
 * one at the end of the file. The first entry accepted ends the reading; a refused one leaves the
 * URL untouched.
 */
#include "viewer/netrc_lookup.h"

#include "common/text_rules.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t LongestWord = sizeof CameraUrl::password;

// The next word of the file, or false at its end; a word too long to keep is cut.
bool NextWord(std::FILE* file, char* word) {
    int c = std::fgetc(file);
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        c = std::fgetc(file);
    }
    if (c == EOF) {
        return false;
    }
    size_t length = 0;
    for (; c != EOF && c != ' ' && c != '\t' && c != '\n' && c != '\r'; c = std::fgetc(file)) {
        // The rest of an overlong word is still read but dropped, so that the next call starts at
        // the next word and not in the middle of this one.
        if (length + 1 < LongestWord) {
            word[length++] = static_cast<char>(c);
        }
    }
    word[length] = '\0';
    return true;
}

// A macro definition runs to the next empty line.
void SkipMacro(std::FILE* file) {
    int previous = 0;
    for (int c = std::fgetc(file); c != EOF; previous = c, c = std::fgetc(file)) {
        if (c == '\n' && previous == '\n') {
            return;
        }
    }
}

struct Entry {
    bool open;    // an entry has begun
    bool matches; // for the URL's host (or "default")
    char login[LongestWord];
    char password[LongestWord];
    bool hasLogin, hasPassword;
};

bool HasControlCharacter(const char* text) {
    for (; *text != '\0'; ++text) {
        if (IsControlCharacter(*text)) {
            return true;
        }
    }
    return false;
}

// Host names are alike in any letter case.
bool IsHost(const char* word, const char* host) {
    size_t length = std::strlen(word);
    return length == std::strlen(host) && SameCaseless(word, host, length);
}

// Whether the finished entry gives the URL its credentials; it then has.
bool TakeEntry(const Entry& entry, CameraUrl* url) {
    if (!entry.open || !entry.matches || !entry.hasPassword ||
        HasControlCharacter(entry.password) || HasControlCharacter(entry.login)) {
        return false;
    }
    // A user in the URL picks among the entries for one host: with the user "anna", an entry with
    // the login "bob" is passed over and a later one with "anna" is taken. Letter case counts
    // here, unlike in the host.
    if (url->hasUser) {
        if (!entry.hasLogin || std::strcmp(entry.login, url->user) != 0) {
            return false;
        }
    } else {
        if (!entry.hasLogin) {
            return false;
        }
        std::snprintf(url->user, sizeof url->user, "%s", entry.login);
        url->hasUser = true;
    }
    std::snprintf(url->password, sizeof url->password, "%s", entry.password);
    url->hasPassword = true;
    return true;
}

} // namespace

void TakeNetrcCredentials(const char* netrcPath, const char* host, CameraUrl* url) {
    if (url->hasPassword) {
        return;
    }
    std::FILE* file = std::fopen(netrcPath, "r");
    if (file == nullptr) {
        return;
    }
    Entry entry{};
    char word[LongestWord];
    while (NextWord(file, word)) {
        bool machine = std::strcmp(word, "machine") == 0;
        if (machine || std::strcmp(word, "default") == 0) {
            if (TakeEntry(entry, url)) {
                break;
            }
            // Clearing the entry keeps the login or password of a refused one from being joined to
            // the next host.
            entry = Entry{};
            entry.open = true;
            entry.matches = !machine || (NextWord(file, word) && IsHost(word, host));
        } else if (std::strcmp(word, "login") == 0) {
            entry.hasLogin = NextWord(file, entry.login);
        } else if (std::strcmp(word, "password") == 0) {
            // The value is consumed here, so a password that reads "machine" or "login" is not
            // taken for a keyword.
            entry.hasPassword = NextWord(file, entry.password);
        } else if (std::strcmp(word, "macdef") == 0) {
            NextWord(file, word);
            SkipMacro(file);
        }
    }
    if (!url->hasPassword) {
        TakeEntry(entry, url);
    }
    std::fclose(file);
    std::memset(&entry, 0, sizeof entry);
}
