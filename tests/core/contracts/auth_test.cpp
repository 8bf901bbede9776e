// Account and upload records, and the voice note's form fields.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/argument_error.h"
#include "core/contracts/auth.gen.h"
#include "core/contracts/voice_note_upload.h"
#include "core/json/codec.h"
#include "core/json/failures.h"

using talemo::json::parseJson;
using talemo::json::TypeFailure;
using namespace talemo::contracts;

namespace {
const char* const aliceJson = R"({"id": "1", "username": "alice", "displayName": "Alice", "email": "a@x"})";
}

TEST(AuthUser, DefaultsAndAbsentSettings) {
    const AuthUser user = AuthUser::fromJson(parseJson(aliceJson));
    EXPECT_EQ(user.discriminator, QStringLiteral("0000"));
    EXPECT_FALSE(user.guestAccount);
    EXPECT_FALSE(user.pokesEnabled.has_value());
    const auto written = user.toJson();
    EXPECT_EQ(written["discriminator"], "0000");
    EXPECT_TRUE(written["pokesEnabled"].is_null());
    EXPECT_EQ(AuthUser::fromJson(written), user);
    EXPECT_EQ(AuthUser::fromJson(
                  parseJson(R"({"id": "1", "username": "alice", "displayName": "Alice", "email": "a@x",
                                               "discriminator": null})")),
              user);
    EXPECT_THROW(AuthUser::fromJson(parseJson(R"({"id": "1", "username": "alice", "displayName": "Alice"})")),
                 TypeFailure);
}

TEST(AuthResponse, NeedsATokenAndAUserAndKeepsTheTokenOutOfItsText) {
    const auto auth = AuthResponse::fromJson(
        parseJson(std::string(R"({"accessToken": "secret-token", "user": )") + aliceJson + "}"));
    EXPECT_FALSE(auth.guest.has_value());
    EXPECT_TRUE(auth.toJson()["guest"].is_null());
    EXPECT_EQ(auth.toString().indexOf(QStringLiteral("secret-token")), -1) << auth.toString().toStdString();
    const auto guest = AuthResponse::fromJson(
        parseJson(std::string(R"({"accessToken": "t", "guest": {"roomCode": "r", "n": [1]}, "user": )") +
                  aliceJson + "}"));
    ASSERT_TRUE(guest.guest.has_value());
    EXPECT_THROW(AuthResponse::fromJson(parseJson(std::string(R"({"user": )") + aliceJson + "}")),
                 TypeFailure);
    EXPECT_THROW(AuthResponse::fromJson(parseJson(R"({"accessToken": "t"})")), TypeFailure);
    for (const char* secret :
         {R"({"pendingRegistrationId": "p", "pollToken": "poll-secret", "email": "e", "expiresAt": "x"})"}) {
        EXPECT_EQ(PendingRegistration::fromJson(parseJson(secret))
                      .toString()
                      .indexOf(QStringLiteral("poll-secret")),
                  -1);
    }
    const auto ticket = GuestCallRoomTicket::fromJson(
        parseJson(R"({"oneTimeCode": "otc-secret", "code": "AB12CD34", "creatorToken": "ct-secret"})"));
    EXPECT_EQ(ticket.code, QStringLiteral("AB12CD34"));
    EXPECT_EQ(ticket.toString(),
              QStringLiteral("GuestCallRoomTicket(oneTimeCode: ***, code: ***, creatorToken: ***)"));
}

TEST(AuthSession, TheCurrentFlagIsRequiredAndTimesStayTexts) {
    const auto session = AuthSession::fromJson(
        parseJson(R"({"id": "s", "expiresAt": "whenever", "createdAt": "2024-01-01", "current": false})"));
    EXPECT_EQ(session.expiresAt, QStringLiteral("whenever"));
    EXPECT_THROW(AuthSession::fromJson(parseJson(R"({"id": "s", "expiresAt": "a", "createdAt": "b"})")),
                 TypeFailure);
    EXPECT_THROW(AuthSession::fromJson(
                     parseJson(R"({"id": "s", "expiresAt": "a", "createdAt": "b", "current": null})")),
                 TypeFailure);
}

TEST(UploadRecords, NumbersAndOptionalSizes) {
    const auto whole = UploadPolicy::fromJson(parseJson(R"({"maxSizeBytes": 1048576.0, "maxSizeMb": 25})"));
    EXPECT_EQ(whole.maxSizeBytes, 1048576);
    EXPECT_TRUE(whole.maxSizeMb.isInteger());
    EXPECT_EQ(whole.toString(), QStringLiteral("UploadPolicy(maxSizeBytes: 1048576, maxSizeMb: 25)"));
    const auto half = UploadPolicy::fromJson(parseJson(R"({"maxSizeBytes": 1, "maxSizeMb": 25.5})"));
    EXPECT_FALSE(half.maxSizeMb.isInteger());
    EXPECT_EQ(half.toJson()["maxSizeMb"], 25.5);

    const auto upload = UploadResult::fromJson(parseJson(
        R"({"id": "1", "objectKey": "k", "contentType": "image/png", "sizeBytes": 10.9, "url": "/u", "width": null})"));
    EXPECT_EQ(upload.sizeBytes, 10);
    EXPECT_FALSE(upload.width.has_value());
    EXPECT_FALSE(upload.height.has_value());
    const auto moved = upload.copyWith({.url = QStringLiteral("https://a/u")});
    EXPECT_EQ(moved.url, QStringLiteral("https://a/u"));
    EXPECT_EQ(moved.copyWith({.url = QStringLiteral("/u")}), upload);

    const auto avatar = AvatarUploadResult::fromJson(
        parseJson(R"({"id": "1", "url": "/a", "contentType": "image/webp", "sizeBytes": 3, "user": null})"));
    EXPECT_FALSE(avatar.user.has_value());
    const AvatarCrop crop{.x = 1, .y = 2, .width = 30, .height = 30};
    EXPECT_EQ(crop.toJson().dump(), R"({"x":1,"y":2,"width":30,"height":30})");
}

TEST(VoiceNoteUpload, FormFieldsCheckTheDurationAndTheWaveform) {
    const auto fields = VoiceNoteUpload{1000, std::vector<int>(64, 0)}.formFields();
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], std::make_pair(QStringLiteral("voice"), QStringLiteral("1")));
    EXPECT_EQ(fields[1], std::make_pair(QStringLiteral("durationMs"), QStringLiteral("1000")));
    EXPECT_EQ(fields[2].second.size(), 88);
    EXPECT_TRUE(fields[2].second.endsWith(QStringLiteral("==")));
    EXPECT_NO_THROW((VoiceNoteUpload{86400000, std::vector<int>(64, 255)}.formFields()));

    struct Case {
        std::int64_t duration;
        std::vector<int> waveform;
        const char* name;
    };
    const Case bad[] = {{999, std::vector<int>(64, 0), "durationMs"},
                        {86400001, std::vector<int>(64, 0), "durationMs"},
                        {5000, std::vector<int>(63, 0), "waveform"},
                        {5000, std::vector<int>(64, -1), "waveform"}};
    for (const auto& c : bad) {
        try {
            VoiceNoteUpload{c.duration, c.waveform}.formFields();
            ADD_FAILURE() << c.name;
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.name(), QString::fromLatin1(c.name));
            EXPECT_EQ(e.message(), std::string(c.name) == "waveform"
                                       ? QStringLiteral(u"needs 64 values 0\u2013255")
                                       : QStringLiteral("out of range"));
        }
    }
}
