// The trust configuration both bridges share, checked the way a TLS handshake uses it: by
// verifying server certificates against the store each TLS context ends up with.
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "net/setup.hpp"
#include "support/programs.hpp"
#include "support/temp_dir.hpp"

namespace parvel::net {
namespace {

using testing::TempDir;

struct CtxDeleter {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
using Context = std::unique_ptr<SSL_CTX, CtxDeleter>;
struct CertDeleter {
    void operator()(X509* c) const { X509_free(c); }
};
using Cert = std::unique_ptr<X509, CertDeleter>;

Cert read_cert(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    return Cert(file ? PEM_read_X509(file.get(), nullptr, nullptr, nullptr) : nullptr);
}

// X509_V_OK when `cert` chains to an anchor of the store `context` verifies against, for a TLS
// server; otherwise the reason it does not.
int verify(SSL_CTX* context, X509* cert) {
    std::unique_ptr<X509_STORE_CTX, void (*)(X509_STORE_CTX*)> check(X509_STORE_CTX_new(),
                                                                     &X509_STORE_CTX_free);
    if (!check ||
        X509_STORE_CTX_init(check.get(), SSL_CTX_get_cert_store(context), cert, nullptr) != 1) {
        return -1;
    }
    (void)X509_STORE_CTX_set_default(check.get(), "ssl_server");
    return X509_verify_cert(check.get()) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(check.get());
}

class Trust : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certs = new TempDir();
        testing::make_test_certificates(certs->path());
    }
    static void TearDownTestSuite() {
        delete certs;
        certs = nullptr;
    }
    static std::filesystem::path file(const char* name) { return certs->path() / name; }

    static TempDir* certs;
};
TempDir* Trust::certs = nullptr;

TEST_F(Trust, ContextsOfBothBridgesVerifyAgainstTheSystemStoreAndTheExtraFile) {
    struct Case {
        bool extra_ca;
        const char* cert;
        int expected;
    };
    const Case cases[] = {
        {true, "server.pem", X509_V_OK},
        {false, "server.pem", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
        {true, "untrusted.pem", X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
        {false, "untrusted.pem", X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cert) + (c.extra_ca ? " with the extra CA" : " without"));
        Context http(SSL_CTX_new(TLS_client_method()));
        Context socket(SSL_CTX_new(TLS_client_method()));
        {
            auto setup = NetSetup::build("test", c.extra_ca ? file("ca.pem").string() : "");
            ASSERT_TRUE(setup.has_value()) << setup.error();
            ASSERT_TRUE(setup->trust->attach(http.get()));
            ASSERT_TRUE(setup->trust->attach(socket.get()));
            // One store, shared, not a copy per context.
            EXPECT_EQ(SSL_CTX_get_cert_store(http.get()), setup->trust->get());
            EXPECT_EQ(SSL_CTX_get_cert_store(socket.get()), setup->trust->get());
        }
        // The set-up is gone; each context keeps the store alive on its own.
        Cert cert = read_cert(file(c.cert));
        ASSERT_TRUE(cert);
        EXPECT_EQ(verify(http.get(), cert.get()), c.expected);
        http.reset();
        EXPECT_EQ(verify(socket.get(), cert.get()), c.expected);
    }
}

// The system's anchors come into the store with the first connection, not with the set-up.
TEST_F(Trust, TheSystemBundleIsReadByTheFirstConnection) {
    auto setup = NetSetup::build("test", "");
    ASSERT_TRUE(setup.has_value()) << setup.error();
    Context context(SSL_CTX_new(TLS_client_method()));
    ASSERT_TRUE(setup->trust->attach(context.get()));

    // The system's roots, as a store that read them at once sees them.
    Context reference(SSL_CTX_new(TLS_client_method()));
    ASSERT_EQ(SSL_CTX_set_default_verify_paths(reference.get()), 1);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> bundle(
        std::fopen(X509_get_default_cert_file(), "rb"), &std::fclose);
    ASSERT_TRUE(bundle) << X509_get_default_cert_file();
    std::vector<Cert> roots;
    while (Cert cert{PEM_read_X509(bundle.get(), nullptr, nullptr, nullptr)}) {
        if (verify(reference.get(), cert.get()) == X509_V_OK) {
            roots.push_back(std::move(cert));
        }
    }
    ASSERT_FALSE(roots.empty());

    for (const auto& root : roots) {
        EXPECT_NE(verify(context.get(), root.get()), X509_V_OK);
    }
    EXPECT_TRUE(setup->trust->ready());
    EXPECT_TRUE(setup->trust->ready());
    for (const auto& root : roots) {
        EXPECT_EQ(verify(context.get(), root.get()), X509_V_OK);
    }
}

TEST_F(Trust, AnExtraFileThatCannotServeFailsTheSetUp) {
    TempDir dir;
    testing::write_file(dir / "empty.pem", "");
    testing::write_file(dir / "text.pem", "not a certificate\n");
    struct Case {
        std::filesystem::path path;
        std::string error;
    };
    const Case cases[] = {
        {dir / "missing.pem", "cannot read the CA file " + (dir / "missing.pem").string()},
        {dir / "empty.pem",
         "the CA file " + (dir / "empty.pem").string() + " holds no certificate"},
        {dir / "text.pem", "the CA file " + (dir / "text.pem").string() + " holds no certificate"},
        // A key is PEM too, but no anchor.
        {file("server.key"),
         "the CA file " + file("server.key").string() + " holds no certificate"},
    };
    for (const auto& c : cases) {
        auto setup = NetSetup::build("test", c.path.string());
        ASSERT_FALSE(setup.has_value()) << c.path;
        EXPECT_EQ(setup.error(), c.error);
    }
}

} // namespace
} // namespace parvel::net
