/*
 * Checks the camera server's credentials code from the bottom up: the MD5 and Base64 encoders and
 * the parameter reader first, then the decision Authorized makes from its arguments, then the
 * NonceBook that remembers used counts, and last CheckAuthorization, which needs both a right
 * answer and a fresh count. Expected Digest answers are built here with Md5Hex, so the reference
 * texts of the first test anchor the later ones. The tests with a NonceBook run their tables
 * against one shared book, so the order of their rows matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "tools/camserver/http_auth.h"
#include "tools/camserver/md5.h"

namespace {

// The test suite of RFC 1321, and a text that needs a second padding block.
TEST(CamserverAuth, Md5OfTheReferenceTexts) {
    // The 56 x's are the shortest text that needs the extra block: 56 bytes, the 0x80 marker and
    // the 8-byte length make 65, one more than a block holds, whereas 55 would just fit.
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
    };
    for (const auto& [text, digest] : cases) {
        EXPECT_EQ(Md5Hex(text), digest) << text;
    }
}

TEST(CamserverAuth, Base64AndDigestParameters) {
    // 19 bytes leave one over after six groups of three, hence two padding signs; the two bytes of
    // "ab" need one.
    EXPECT_EQ(Base64("Aladdin:open sesame"), "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_EQ(Base64("ab"), "YWI=");
    EXPECT_EQ(Base64(""), "");
    // One field gathers the awkward forms: an escaped quote, a comma inside quotes that must not
    // end the value, unquoted values, a name in capitals and a blank before a comma.
    const std::string field =
        R"(username="Mu\"fasa", realm="x, y", nc=00000001, QOP=auth , response="6629")";
    EXPECT_EQ(DigestParameter(field, "username"), "Mu\"fasa");
    EXPECT_EQ(DigestParameter(field, "realm"), "x, y");
    EXPECT_EQ(DigestParameter(field, "nc"), "00000001");
    EXPECT_EQ(DigestParameter(field, "qop"), "auth");
    EXPECT_EQ(DigestParameter(field, "response"), "6629");
    // An absent parameter reads as empty rather than as an error, and so does a text without an
    // equals sign.
    EXPECT_EQ(DigestParameter(field, "cnonce"), "");
    EXPECT_EQ(DigestParameter("broken", "x"), "");
}

// Digest answers as RFC 7616 computes them (its worked example for Mufasa, recomputed for the
// realm camserver), against a changed password, user, target, nonce and response.
TEST(CamserverAuth, WhoIsLetIn) {
    HttpStyle basic;
    basic.auth = AuthScheme::Basic;
    basic.user = "Aladdin";
    basic.password = "open sesame";
    HttpStyle digest = basic;
    digest.auth = AuthScheme::Digest;
    digest.user = "Mufasa";
    digest.password = "Circle of Life";
    const std::string nonce = "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v";
    std::string secret = Md5Hex("Mufasa:camserver:Circle of Life");
    // The hashed order is fixed by the scheme: secret, nonce, count, client nonce, qop, then the
    // hash of method and target. The field built below repeats these values and must agree with
    // them, or the row that should be let in fails.
    std::string response = Md5Hex(secret + ":" + nonce +
                                  ":00000001:f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ:auth:" +
                                  Md5Hex("GET:/dir/index.html"));
    // Varies only the user and the answer, so a refused row differs from the accepted one in a
    // single respect.
    auto field = [&](const std::string& user, const std::string& answer) {
        return "Digest username=\"" + user +
               "\", realm=\"camserver\", uri=\"/dir/index.html\", "
               "algorithm=MD5, nonce=\"" +
               nonce +
               "\", nc=00000001, cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\", "
               "qop=auth, response=\"" +
               answer + "\"";
    };
    struct Case {
        const HttpStyle* style;
        std::string target;
        std::string authorization;
        bool authorized;
    };
    HttpStyle open;
    // The scheme name is matched in any case. The row ending in R instead of Q differs only in
    // bits that Base64 padding discards, so a lenient decoder would read the same password; it
    // must still be refused. The row for "/other" carries a right answer for a different target,
    // which must not open this one.
    const Case cases[] = {
        {&open, "/", "", true},
        {&basic, "/", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", true},
        {&basic, "/", "basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", true},
        {&basic, "/", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZR==", false},
        {&basic, "/", "", false},
        {&basic, "/", "Digest QWxhZGRpbjpvcGVuIHNlc2FtZQ==", false},
        {&digest, "/dir/index.html", field("Mufasa", response), true},
        {&digest, "/dir/index.html", field("Mufasa", Md5Hex("other")), false},
        {&digest, "/dir/index.html", field("Simba", response), false},
        {&digest, "/other", field("Mufasa", response), false},
        {&digest, "/dir/index.html", "Basic TXVmYXNhOkNpcmNsZSBvZiBMaWZl", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Authorized(*c.style, nonce, c.target, c.authorization), c.authorized)
            << c.authorization;
    }
    // The field still names the nonce starting with 7 and its answer was let in above; only the
    // nonce the server expects has changed.
    std::string other = nonce;
    other[0] = '8';
    EXPECT_FALSE(Authorized(digest, other, "/dir/index.html", field("Mufasa", response)));
    EXPECT_EQ(AuthChallenge(digest, "abc"),
              "Digest realm=\"camserver\", qop=\"auth\", algorithm=MD5, nonce=\"abc\"");
    EXPECT_EQ(AuthChallenge(basic, "abc"), "Basic realm=\"camserver\"");
    EXPECT_EQ(MakeNonce().size(), 32u);
    EXPECT_NE(MakeNonce(), MakeNonce());
}

TEST(CamserverAuth, SameSecretComparesWholeTexts) {
    // Differences at the first and at the last character, and a shorter text on either side, must
    // all count. The "a" with a zero byte behind it has length 2 and would equal "a" if the texts
    // were compared as C strings.
    const std::tuple<std::string, std::string, bool> cases[] = {
        {"", "", true},          {"YTpi", "YTpi", true},
        {"YTpi", "ZTpi", false}, {"YTpi", "YTpj", false},
        {"YTp", "YTpi", false},  {"YTpi", "YTp", false},
        {"", "a", false},        {std::string("a\0", 2), "a", false},
    };
    for (const auto& [a, b, same] : cases) {
        EXPECT_EQ(SameSecret(a, b), same) << a << " " << b;
    }
}

// Counts of one nonce: each taken once, a little out of order allowed, the nonce good for its
// lifetime only; nonces the book never gave or has let go are stale.
TEST(CamserverAuth, NonceCountsAndLifetime) {
    using Clock = NonceBook::Clock;
    // Times are handed to the book, so the test moves through a whole lifetime without waiting.
    const Clock::time_point start = Clock::now();
    NonceBook book;
    const std::string nonce = book.Issue(start);
    const std::string other = book.Issue(start);
    EXPECT_EQ(nonce.size(), 32u);
    EXPECT_NE(nonce, other);
    struct Case {
        std::string nonce;
        std::string count;
        std::chrono::seconds after;
        NonceUse use;
    };
    const std::chrono::seconds now(0);
    // The rows build on each other. Count 2 is taken after 3 because it is new and close behind.
    // 0x4A is 74, so 0x0A, which is 10 and was never used, is refused for its distance alone.
    // Zero, an empty count, a non-hex digit and nine digits give Repeated, not Stale. The lifetime
    // excludes its end: one second earlier is still good. Count 0x100 lies far behind FFFFFFFF,
    // yet the answer is Stale, so age outranks the count.
    const Case cases[] = {
        {nonce, "00000001", now, NonceUse::Taken},
        {nonce, "00000001", now, NonceUse::Repeated},
        {nonce, "1", now, NonceUse::Repeated},
        {nonce, "00000003", now, NonceUse::Taken},
        {nonce, "00000002", now, NonceUse::Taken},
        {nonce, "00000002", now, NonceUse::Repeated},
        {other, "00000002", now, NonceUse::Taken},
        {nonce, "0000004A", now, NonceUse::Taken},
        {nonce, "0000000a", now, NonceUse::Repeated}, // more than 64 behind the highest
        {nonce, "0000004b", now, NonceUse::Taken},
        {nonce, "00000000", now, NonceUse::Repeated},
        {nonce, "", now, NonceUse::Repeated},
        {nonce, "0000000g", now, NonceUse::Repeated},
        {nonce, "000000001", now, NonceUse::Repeated},
        {nonce, "FFFFFFFF", kNonceLifetime - std::chrono::seconds(1), NonceUse::Taken},
        {nonce, "00000100", kNonceLifetime, NonceUse::Stale},
        {MakeNonce(), "00000001", now, NonceUse::Stale},
        {"", "00000001", now, NonceUse::Stale},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(book.Take(c.nonce, c.count, start + c.after), c.use) << c.nonce << " " << c.count;
    }
    // Starting at 1 adds kNonceLimit - 1 nonces to the two above, one more than the limit, so the
    // oldest one has to go and the second oldest stays.
    for (size_t i = 1; i < kNonceLimit; ++i) {
        book.Issue(start);
    }
    EXPECT_EQ(book.Take(other, "00000003", start), NonceUse::Taken);
    // Asked at the start time, so age is not the cause; a nonce still in the book would give
    // Repeated here, since 0x200 is far behind FFFFFFFF.
    EXPECT_EQ(book.Take(nonce, "00000200", start), NonceUse::Stale) << "let go for a newer one";
}

// A right Digest answer is let in once; replayed it is refused, and on a nonce the server does
// not know (any more) it is stale, which a wrong answer never is.
TEST(CamserverAuth, DigestAnswersAreTakenOnce) {
    HttpStyle style;
    style.auth = AuthScheme::Digest;
    style.user = "ann";
    style.password = "secret";
    NonceBook book;
    const NonceBook::Clock::time_point now = NonceBook::Clock::now();
    // Computes a consistent answer for whatever password it is given, so a wrong password yields a
    // well-formed field whose response alone does not match.
    auto field = [&](const std::string& nonce, const std::string& count,
                     const std::string& password) {
        std::string secret = Md5Hex("ann:camserver:" + password);
        std::string response =
            Md5Hex(secret + ":" + nonce + ":" + count + ":c1:auth:" + Md5Hex("GET:/"));
        return "Digest username=\"ann\", realm=\"camserver\", nonce=\"" + nonce +
               "\", uri=\"/\", qop=auth, nc=" + count + ", cnonce=\"c1\", response=\"" + response +
               "\"";
    };
    const std::string nonce = book.Issue(now);
    const std::string unknown = MakeNonce();
    // The rows share the book. The wrong answer with count 2 must not use that count up, as the
    // right one after it is still granted. On an unknown nonce a wrong password is Refused, not
    // Stale, so Stale is told only to a client that knows the password.
    const std::pair<std::string, AuthVerdict> cases[] = {
        {field(nonce, "00000001", "secret"), AuthVerdict::Granted},
        {field(nonce, "00000001", "secret"), AuthVerdict::Refused},
        {field(nonce, "00000002", "wrong"), AuthVerdict::Refused},
        {field(nonce, "00000002", "secret"), AuthVerdict::Granted},
        {field(unknown, "00000001", "secret"), AuthVerdict::Stale},
        {field(unknown, "00000001", "wrong"), AuthVerdict::Refused},
        {"Basic YW5uOnNlY3JldA==", AuthVerdict::Refused},
    };
    for (const auto& [authorization, verdict] : cases) {
        EXPECT_EQ(CheckAuthorization(style, &book, "/", authorization, now), verdict)
            << authorization;
    }
    // Count 3 has not been used, so only the age of the nonce can make this answer stale.
    EXPECT_EQ(CheckAuthorization(style, &book, "/", field(nonce, "00000003", "secret"),
                                 now + kNonceLifetime),
              AuthVerdict::Stale);
    // The stale mark tells a client to retry with the new nonce instead of asking its user for the
    // password again.
    EXPECT_EQ(AuthChallenge(style, "abc", true),
              "Digest realm=\"camserver\", qop=\"auth\", algorithm=MD5, nonce=\"abc\", "
              "stale=true");
    HttpStyle basic = style;
    basic.auth = AuthScheme::Basic;
    EXPECT_EQ(CheckAuthorization(basic, &book, "/", "Basic YW5uOnNlY3JldA==", now),
              AuthVerdict::Granted);
    // Again only discarded padding bits differ from the accepted text.
    EXPECT_EQ(CheckAuthorization(basic, &book, "/", "Basic YW5uOnNlY3JldB==", now),
              AuthVerdict::Refused);
}

} // namespace
