// Certificates: of the host's own making, and those that it is given.
#include <gmock/gmock-matchers.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "host/net/SelfSigned.h"
#include "host/net/TlsContext.h"
#include "host/text/HostError.h"
#include "tests/host/TemporaryFile.h"

namespace vms::host {
namespace {

using namespace std::chrono_literals;
using test::TemporaryFile;
using testing::HasSubstr;

constexpr auto kDay = 24h;

/// A folder of this test's own, which need not be there.
class SelfSignedTest : public testing::Test {
protected:
    SelfSignedTest() { std::filesystem::remove(place_.Path()); }
    ~SelfSignedTest() override { std::filesystem::remove_all(Folder()); }

    std::string Folder() const { return place_.Path(); }
    std::string File() const { return Folder() + "/tls-self-signed.pem"; }

    static bool IsFor(const TlsCredentials& credentials, const char* name, bool isAddress) {
        const std::unique_ptr<BIO, decltype(&BIO_free_all)> text(
            BIO_new_mem_buf(credentials.certificate.data(), -1), BIO_free_all);
        const std::unique_ptr<X509, decltype(&X509_free)> certificate(
            PEM_read_bio_X509(text.get(), nullptr, nullptr, nullptr), X509_free);
        return isAddress ? X509_check_ip_asc(certificate.get(), name, 0) == 1
                         : X509_check_host(certificate.get(), name, 0, 0, nullptr) == 1;
    }

    const TemporaryFile place_{""};
};

TEST_F(SelfSignedTest, IsMadeOnceForAllOwnNamesAndForYears) {
    const std::vector<std::string> names = OwnNames(
        {"nvr.example", "10.9.8.7", "", "0.0.0.0", "nvr.example", "a b", "x,DNS:evil.example"});
    const TlsCredentials made = KeepSelfSigned(Folder(), names);
    EXPECT_TRUE(IsFor(made, "localhost", false));
    EXPECT_TRUE(IsFor(made, "nvr.example", false));
    EXPECT_FALSE(IsFor(made, "evil.example", false));
    for (const char* address : {"127.0.0.1", "::1", "10.9.8.7"})
        EXPECT_TRUE(IsFor(made, address, true)) << address;

    const TlsCertificate certificate = DescribeCertificate(made);
    const auto now = std::chrono::system_clock::now();
    EXPECT_GT(certificate.ends, now + 5 * 365 * kDay);
    EXPECT_EQ(TimeProblem(certificate, now), "");
    EXPECT_EQ(certificate.fingerprint.size(), 32 * 3 - 1U);
    EXPECT_EQ(DescribeCertificate(KeepSelfSigned(Folder(), {"other"})).fingerprint,
              certificate.fingerprint);
    struct stat info {};
    ASSERT_EQ(stat(File().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    EXPECT_NO_THROW(TlsContext([&] { return KeepSelfSigned(Folder(), {}); }));
}

TEST_F(SelfSignedTest, ABrokenFileIsSaidAndNotReplaced) {
    KeepSelfSigned(Folder(), {"localhost"});
    std::ofstream(File()) << "-----BEGIN CERTIFICATE-----\nAAAA\n";
    EXPECT_THROW(KeepSelfSigned(Folder(), {"localhost"}), HostError);
    std::ofstream(File()) << "";
    EXPECT_THROW(KeepSelfSigned(Folder(), {"localhost"}), HostError);
}

TEST(TlsCredentials, TimesThatMatterAreTold) {
    const TlsCertificate certificate = DescribeCertificate(MakeSelfSigned({"localhost"}));
    EXPECT_THAT(TimeProblem(certificate, certificate.begins - 1s), HasSubstr("not valid before"));
    EXPECT_EQ(TimeProblem(certificate, certificate.ends - 31 * kDay), "");
    EXPECT_THAT(TimeProblem(certificate, certificate.ends - 29 * kDay), HasSubstr(" ends on 20"));
    EXPECT_THAT(TimeProblem(certificate, certificate.ends), HasSubstr("has ended on 20"));
}

/// The message with which a context refuses what it is given, "" when it does not.
std::string Refusal(const TlsCredentials& credentials) {
    try {
        const TlsContext context([&] { return credentials; });
        return "";
    } catch (const HostError& error) {
        return error.what();
    }
}

TEST(TlsCredentials, WhatIsOfNoUseIsRefusedWithAReason) {
    const TlsCredentials good = MakeSelfSigned({"localhost"});
    const TlsCredentials other = MakeSelfSigned({"localhost"});
    EXPECT_EQ(Refusal(good), "");
    EXPECT_EQ(Refusal({good.certificate + other.certificate, good.key, "a"}), "") << "a chain";
    EXPECT_THAT(Refusal({good.certificate, other.key, "a and b"}),
                HasSubstr("a and b: the key is not the certificate's"));
    EXPECT_THAT(Refusal({"", good.key, "a"}), HasSubstr("a: no certificate"));
    EXPECT_THAT(Refusal({good.certificate, good.certificate, "a"}), HasSubstr("a: no private key"));
    const std::string locked =
        "-----BEGIN ENCRYPTED PRIVATE KEY-----\n"
        "MIHeMEkGCSqGSIb3DQEFDTA8MBsGCSqGSIb3DQEFDDAOBAhVq0V3nQ1FqAICCAAw\n"
        "-----END ENCRYPTED PRIVATE KEY-----\n";
    EXPECT_THAT(Refusal({good.certificate, locked, "a"}), HasSubstr("a passphrase"));

    const TemporaryFile endless(std::string((1 << 20) + 1, 'x'));
    EXPECT_THROW(ReadTlsFiles(endless.Path(), endless.Path()), HostError);
    EXPECT_THROW(ReadTlsFiles("/nonexistent", endless.Path()), HostError);
    EXPECT_THROW(ReadTlsFiles("/", "/"), HostError);
}

}  // namespace
}  // namespace vms::host
