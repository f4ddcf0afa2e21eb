// Which parts of a log text are taken for passwords, and which are not.
#include "host/process/SecretMask.h"

#include <gtest/gtest.h>

#include "host/text/JsonText.h"

namespace {

using vms::host::MaskSecrets;

TEST(SecretMask, TextsThatOnlyContainAPasswordStayAsTheyAre) {
    for (const char* text : {
             "GetCapabilities of b at http://10.0.0.5:80/onvif/device_service",
             R"({"id":"b","password":"","token":null,"passwordSet":true,"text":"password"})",
             R"({"url":"http://host:80/a","mail":"x@y"} rtsp://10.0.0.5:554/a "x@y")",
             "http://host:80/@scope/pkg?a=b wss://[::1]:8080/x@y rtsp://admin@host/a",
             "author: me, no cookie here, pass= \"password\" is missing: \"b\"",
         })
        EXPECT_EQ(MaskSecrets(text), text);
}

TEST(SecretMask, MembersOfJsonInEitherLayout) {
    EXPECT_EQ(
        MaskSecrets(R"(dev info=[{"id":"b","password":"b","username":"b"},{"PassWord":"x"}])"),
        R"(dev info=[{"id":"b","password":"***","username":"b"},{"PassWord":"***"}])");
    EXPECT_EQ(MaskSecrets("{\n\t\"newPassword\" :\n\t\t\"a b\",\n\t\"port\" : 1\n}"),
              "{\n\t\"newPassword\" :\n\t\t\"***\",\n\t\"port\" : 1\n}");
    EXPECT_EQ(MaskSecrets(R"({"p\u0061ssword": 12.5, "access_token":"t", "x": 1})"),
              R"({"p\u0061ssword": ***, "access_token":"***", "x": 1})");
    EXPECT_EQ(
        MaskSecrets(R"({"secret": ["a]", {"b": "\"]"}], "Authorization": "Basic eA==", "x": 1})"),
        R"({"secret": ***, "Authorization": "***", "x": 1})");
    for (const char* hard : {R"(a\"b, c)", R"(a\\)", R"(\\\")", R"(\",\"x\":\")"})
        EXPECT_EQ(MaskSecrets(std::string(R"({"password":")") + hard + R"(","x":"y"})"),
                  R"({"password":"***","x":"y"})")
            << hard;
    EXPECT_EQ(MaskSecrets(R"({"password": "cut off here)"), R"({"password": "***)");
}

TEST(SecretMask, JsonThatIsTheTextOfAJsonString) {
    // A password that is itself full of quotes and backslashes, styled, wrapped again and again.
    Json::Value device;
    device["password"] = R"(a"b\" \\c\)";
    device["port"] = 80;
    std::string text = device.toStyledString();
    std::string masked = "{\n\t\"password\" : \"***\",\n\t\"port\" : 80\n}\n";
    for (int depth = 0; depth < 5; ++depth) {
        EXPECT_EQ(MaskSecrets(text), masked);
        for (std::string* inner : {&text, &masked}) {
            Json::Value wrapped;
            wrapped["body"] = *inner;
            wrapped["id"] = "b";
            *inner = vms::host::CompactJson(wrapped);
        }
    }
}

TEST(SecretMask, PasswordsInUrls) {
    EXPECT_EQ(MaskSecrets("open rtsp://admin:p%40s%3a%2Fs@10.0.0.5:554/ch0?token=a%20b&x=1 now"),
              "open rtsp://admin:***@10.0.0.5:554/ch0?token=***&x=1 now");
    EXPECT_EQ(MaskSecrets(R"({"uri":"https://u:p@h/","b":"c"} wss://h/stream?a=1&token=t#f)"),
              R"({"uri":"https://u:***@h/","b":"c"} wss://h/stream?a=1&token=***#f)");
    // Logins of cameras are often put into their addresses as they are.
    for (const char* raw : {"p@ss", "p/s?#", "pass\"word", "12/34", "a:b@c:d", "p\\s"})
        EXPECT_EQ(MaskSecrets(std::string("rtsp://admin:") + raw + "@[fe80::1]:554/a"),
                  "rtsp://admin:***@[fe80::1]:554/a")
            << raw;
}

TEST(SecretMask, Headers) {
    EXPECT_EQ(
        MaskSecrets("GET / HTTP/1.1\r\nauthorization:\tDigest username=\"u\", response=\"r\"\r\n"
                    "Accept: */*\r\nSet-Cookie: sid=1; Path=/\r\n"),
        "GET / HTTP/1.1\r\nauthorization:\t***\r\nAccept: */*\r\nSet-Cookie: ***\r\n");
    EXPECT_EQ(MaskSecrets(R"({"h":["Cookie: a=\"b\"","Host: h"],"raw":"Cookie: c\r\nHost: h"})"),
              R"({"h":["Cookie: ***","Host: h"],"raw":"Cookie: ***\r\nHost: h"})");
}

TEST(SecretMask, WhatOpensTheHostsDoors) {
    EXPECT_EQ(MaskSecrets("GET /live/a/0.ts?expires=1&signature=a-b_c&token=x HTTP/1.1"),
              "GET /live/a/0.ts?expires=1&signature=***&token=*** HTTP/1.1");
    EXPECT_EQ(MaskSecrets("Cookie: a=b; vms_session=secret"), "Cookie: ***");
    EXPECT_EQ(MaskSecrets("key vms_session=secret in a text"), "key vms_session=*** in a text");
    EXPECT_EQ(MaskSecrets(R"(Authorization: Digest username="a", response="b")"),
              "Authorization: ***");
}

}  // namespace
