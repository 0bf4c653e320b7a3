/*
 * Checks how the output of a core that failed to start is turned into a diagnosis and then into
 * the text shown for it. The table covers the parser alone: which kind it picks and what it cuts
 * out of the output. The later tests go through XrayService, which puts a hint for that kind in
 * front of the output. Expected hints are built from the same Loc keys, so the tests do not depend
 * on their wording.
 */
#include "system/CoreStartupDiagnosis.h"

#include "support/NamedCases.h"
#include "system/Loc.h"
#include "system/XrayService.h"

#include <gtest/gtest.h>

namespace {

struct DiagnosisCase
{
    const char* name;
    NullableString text;
    CoreStartupFailureKind kind;
    // Null means the kind has no detail, while an empty string means the marker was found with
    // nothing after it, as in CipherAtTheEnd. The comparison tells the two apart.
    NullableString detail;
    NullableString outboundTag;
};

PELAGON_PRINT_CASE_NAME(DiagnosisCase)

class CoreStartupDiagnosisParse : public ::testing::TestWithParam<DiagnosisCase>
{};

TEST_P(CoreStartupDiagnosisParse, KindDetailAndTag)
{
    const DiagnosisCase& c = GetParam();
    const CoreStartupDiagnosis d = CoreStartupDiagnosis::Parse(c.text);
    EXPECT_EQ(d.Kind, c.kind);
    EXPECT_EQ(d.Detail, c.detail);
    EXPECT_EQ(d.OutboundTag, c.outboundTag);
}

// Both users put "vless " in front of this phrase to get the plaintext kind.
const QString Prohibited = QStringLiteral("is prohibited unless the server address is a private IP or domain");

// The detail is what follows the marker up to an arrow or line break, trimmed: "  rc4-md5 \r\nnext
// line" gives "rc4-md5". The kinds have a fixed priority, not the order of the text: the plaintext
// phrase wins although the cipher message stands before it. A failed code check counts as a
// missing category only when an illegal rule is named as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoreStartupDiagnosisParse,
    ::testing::Values(DiagnosisCase{"Null", std::nullopt, CoreStartupFailureKind::None, std::nullopt, std::nullopt},
                      DiagnosisCase{"Empty", QString(), CoreStartupFailureKind::None, std::nullopt, std::nullopt},
                      DiagnosisCase{"CipherBeforeArrow", QStringLiteral("x unknown cipher method: abc > more"),
                                    CoreStartupFailureKind::UnknownCipher, QStringLiteral("abc"), std::nullopt},
                      DiagnosisCase{"CipherAtTheEnd", QStringLiteral("x unknown cipher method:"), CoreStartupFailureKind::UnknownCipher,
                                    QString(), std::nullopt},
                      DiagnosisCase{"CipherEndsAtLineBreak", QStringLiteral("unknown cipher method:  rc4-md5 \r\nnext line"),
                                    CoreStartupFailureKind::UnknownCipher, QStringLiteral("rc4-md5"), std::nullopt},
                      DiagnosisCase{
                          "OutboundTag",
                          QStringLiteral("infra/conf: failed to build outbound config with tag proxy > unknown cipher method: abc"),
                          CoreStartupFailureKind::UnknownCipher, QStringLiteral("abc"), QStringLiteral("proxy")},
                      DiagnosisCase{"PlaintextWinsOverCipher", QStringLiteral("unknown cipher method: abc\nvless ") + Prohibited,
                                    CoreStartupFailureKind::PlaintextProxy, std::nullopt, std::nullopt},
                      DiagnosisCase{"GeoDomainRule", QStringLiteral("failed to check code xx > illegal domain rule: geosite:foo\n"),
                                    CoreStartupFailureKind::MissingGeoCategory, QStringLiteral("geosite:foo"), std::nullopt},
                      DiagnosisCase{"GeoIpRule", QStringLiteral("failed to check code yy > illegal ip rule: geoip:zz"),
                                    CoreStartupFailureKind::MissingGeoCategory, QStringLiteral("geoip:zz"), std::nullopt},
                      DiagnosisCase{"CheckCodeWithoutRule", QStringLiteral("failed to check code zz"), CoreStartupFailureKind::None,
                                    std::nullopt, std::nullopt},
                      DiagnosisCase{"MarkersAreCaseSensitive", QStringLiteral("Unknown Cipher Method: abc"), CoreStartupFailureKind::None,
                                    std::nullopt, std::nullopt}),
    TestSupport::CaseName());

// The hint and the untouched output are separated by a blank line, and the diagnosis behind the
// hint is handed back through the pointer.
TEST(XrayServiceDescribeStartFailure, HintGoesBeforeTheCoreOutput)
{
    const QString output = QStringLiteral("main: unknown cipher method: abc > more");
    CoreStartupDiagnosis diagnosis;
    const QString text = XrayService::DescribeStartFailure(output, 1, &diagnosis);
    EXPECT_EQ(text, Loc::Format(QStringLiteral("Xray_Hint_UnknownCipher"), {QStringLiteral("abc")}) + QStringLiteral("\r\n\r\n") + output);
    EXPECT_EQ(diagnosis.Kind, CoreStartupFailureKind::UnknownCipher);
}

// The pointer is left out here: callers that need only the text can omit it.
TEST(XrayServiceDescribeStartFailure, PlaintextHintAndMissingGeoHint)
{
    const QString plaintext = QStringLiteral("vless ") + Prohibited;
    EXPECT_EQ(XrayService::DescribeStartFailure(plaintext, 1),
              Loc::GetString(QStringLiteral("Xray_Hint_PlaintextProxy")) + QStringLiteral("\r\n\r\n") + plaintext);
    const QString geo = QStringLiteral("failed to check code 1 > illegal domain rule: geosite:x");
    EXPECT_EQ(XrayService::DescribeStartFailure(geo, 1),
              Loc::Format(QStringLiteral("Xray_Hint_MissingGeoCategory"), {QStringLiteral("geosite:x")}) + QStringLiteral("\r\n\r\n")
                  + geo);
}

// The exit code is named only when there is no output at all. Output that matches no kind comes
// back unchanged, with neither hint nor exit code, as the second check shows with a code check
// that names no rule.
TEST(XrayServiceDescribeStartFailure, NoOutputNamesTheExitCodeAndPlainOutputStaysAsItIs)
{
    EXPECT_EQ(XrayService::DescribeStartFailure(QString(), -5), Loc::Format(QStringLiteral("Xray_ExitedImmediately"), {-5}));
    EXPECT_EQ(XrayService::DescribeStartFailure(QStringLiteral("failed to check code 9"), 1), QStringLiteral("failed to check code 9"));
}

} // namespace
