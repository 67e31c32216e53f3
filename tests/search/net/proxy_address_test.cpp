// The proxy settings' rules: what the host and port fields become, what is refused, and the
// stored credentials taken apart and put together.
#include "search/net/ProxyAddress.h"

#include <gtest/gtest.h>

// Each row gives CheckProxyAddress one host field and one port field, then checks every field of
// the result: ok, the stored host and port, the field blamed, and the exact message. A port
// written into the host field wins over the port field. For example, "proxy.example.test:3128"
// with port "80" is stored as 3128, and in that case the port field may be empty. The scheme,
// path, query and fragment are dropped, and a bare IPv6 address gets brackets.
TEST(ProxyAddress, HostAndPortTable)
{
    using Field = ProxyAddressCheck::Field;
    // These are the three refusal texts. Every failing row expects one of them, and every passing
    // row expects an empty message.
    const char* const noHost = "You must enter a proxy server name or IP address";
    const char* const credentials =
        "The proxy address cannot contain a user name or password: use Proxy Authentication...";
    const char* const badPort = "The proxy port must be a number from 1 to 65535";
    // A failing row expects an empty host and port 0, so a refused check must leave both unset
    // rather than half filled.
    struct Row
    {
        const char* host;
        const char* port;
        bool ok;
        const char* storedHost;
        int storedPort;
        // None on success. Host or Port names the field the user must correct. A bad port inside
        // the host field, as in "proxy.example.test:0", is blamed on Host but still gets the port
        // message.
        Field field;
        const char* message;
    };
    const Row rows[] = {
        {"proxy.example.test", "8080", true, "proxy.example.test", 8080, Field::None, ""},
        {"  proxy.example.test ", " 3128 ", true, "proxy.example.test", 3128, Field::None, ""},
        {"http://proxy.example.test", "80", true, "proxy.example.test", 80, Field::None, ""},
        {"http://proxy.example.test/", "80", true, "proxy.example.test", 80, Field::None, ""},
        {"HTTPS://proxy.example.test/some/path?x#y", "1", true, "proxy.example.test", 1, Field::None, ""},
        {"proxy.example.test:3128", "80", true, "proxy.example.test", 3128, Field::None, ""},
        {"http://proxy.example.test:65535/x", "", true, "proxy.example.test", 65535, Field::None, ""},
        {"proxy.example.test:", "8080", true, "proxy.example.test", 8080, Field::None, ""},
        {"10.0.0.1:8080", "", true, "10.0.0.1", 8080, Field::None, ""},
        {"[::1]:8080", "", true, "[::1]", 8080, Field::None, ""},
        {"[fe80::1]", "3128", true, "[fe80::1]", 3128, Field::None, ""},
        {"fe80::1", "3128", true, "[fe80::1]", 3128, Field::None, ""},
        {"", "8080", false, "", 0, Field::Host, noHost},
        {"   ", "8080", false, "", 0, Field::Host, noHost},
        {"http://", "8080", false, "", 0, Field::Host, noHost},
        {"http:///", "8080", false, "", 0, Field::Host, noHost},
        {"/", "8080", false, "", 0, Field::Host, noHost},
        {":8080", "", false, "", 0, Field::Host, noHost},
        {"proxy example", "8080", false, "", 0, Field::Host, noHost},
        {"[::1", "8080", false, "", 0, Field::Host, noHost},
        // Several ':' or brackets are an IPv6 address or a typo, never a host name.
        {"::ffff:10.0.0.1", "80", true, "[::ffff:10.0.0.1]", 80, Field::None, ""},
        {"proxy.example:80:90", "8080", false, "", 0, Field::Host, noHost},
        {"proxy.example:8080:", "8080", false, "", 0, Field::Host, noHost},
        {"proxy.example::8080", "8080", false, "", 0, Field::Host, noHost},
        {"[evil]:80", "", false, "", 0, Field::Host, noHost},
        {"[:::::::::]", "8080", false, "", 0, Field::Host, noHost},
        {"[]:80", "", false, "", 0, Field::Host, noHost},
        {"[::1]x", "8080", false, "", 0, Field::Host, noHost},
        {"user:pass@proxy.example.test", "8080", false, "", 0, Field::Host, credentials},
        {"http://user@proxy.example.test:8080/", "", false, "", 0, Field::Host, credentials},
        {"proxy.example.test", "0", false, "", 0, Field::Port, badPort},
        {"proxy.example.test", "65536", false, "", 0, Field::Port, badPort},
        {"proxy.example.test", "", false, "", 0, Field::Port, badPort},
        {"proxy.example.test", "80a", false, "", 0, Field::Port, badPort},
        {"proxy.example.test", "-1", false, "", 0, Field::Port, badPort},
        {"proxy.example.test", "4294967377", false, "", 0, Field::Port, badPort},
        {"proxy.example.test:0", "8080", false, "", 0, Field::Host, badPort},
        {"proxy.example.test:http", "8080", false, "", 0, Field::Host, badPort},
    };
    // All five fields are compared for every row, failures included.
    for (const Row& row : rows) {
        const ProxyAddressCheck r = CheckProxyAddress(row.host, row.port);
        // The label quotes both inputs so that leading and trailing blanks in a failing row show
        // in the output.
        const std::string label = std::string("'") + row.host + "' '" + row.port + "'";
        EXPECT_EQ(r.ok, row.ok) << label;
        EXPECT_EQ(r.host, row.storedHost) << label;
        EXPECT_EQ(r.port, row.storedPort) << label;
        EXPECT_EQ(r.field, row.field) << label;
        EXPECT_EQ(r.message, row.message) << label;
    }
}

// Join followed by Split must give back the pair. Split ends the user at the first colon, so
// colons can survive the round trip only in the password.
TEST(ProxyAddress, CredentialsSplitAtTheFirstColonAndRoundTrip)
{
    struct Row
    {
        const char* user;
        const char* password;
    };
    // The cases cover a password with colons, an empty password, an empty user, and a pair with
    // bytes outside ASCII, which must pass through unchanged.
    for (const Row& row : {Row{"qsuser", "s3cret"}, Row{"qsuser", "pa:ss:word"}, Row{"qsuser", ""},
                           Row{"", "only-password"}, Row{"\xc3\xa9t\xc3\xa9", "p\xc3\xa4ss"}}) {
        // Both outputs start as "stale", so each case proves that Split overwrites them, even with
        // an empty string.
        std::string user = "stale", password = "stale";
        SplitProxyCredentials(JoinProxyCredentials(row.user, row.password), user, password);
        EXPECT_EQ(user, row.user);
        EXPECT_EQ(password, row.password) << row.user << ":" << row.password;
    }
    std::string user, password;
    // This pins the exact encoded form that Join produces, not just the round trip. The Split
    // inputs below are given in the same encoding.
    EXPECT_EQ(JoinProxyCredentials("qsuser", "s3cret"), "cXG4e8MsFgCgT8ZrfQ==");
    // Only the first colon splits. The leading and trailing colons of the rest stay in the
    // password.
    SplitProxyCredentials("cXN8w5TxDkzzI8AkLCY7", user, password); // "qsuser::s3cret:"
    EXPECT_EQ(user, "qsuser");
    EXPECT_EQ(password, ":s3cret:");
    // With no colon, the whole text becomes the user and the password is empty.
    SplitProxyCredentials("bm9jb2xvbg==", user, password); // "nocolon"
    EXPECT_EQ(user, "nocolon");
    EXPECT_EQ(password, "");
    // Empty input must clear both outputs, which at this point still hold the previous call's
    // values.
    SplitProxyCredentials("", user, password);
    EXPECT_EQ(user, "");
    EXPECT_EQ(password, "");
}
