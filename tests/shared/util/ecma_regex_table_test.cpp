// EcmaRegex against JavaScript: every row of ecma_regex_table.json, whose expected results Node wrote
// (ecma_regex_table.mjs), and the case-folding classes of the i flag.
#include <gtest/gtest.h>

#include <QChar>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <set>

#include "dev_server.h"
#include "shared/util/ecma_regex.h"
#include "shared/util/ecma_regex_syntax.h"

using talemo::util::EcmaRegex;

namespace {

QString tableDir() {
    return talemo::test::sourceDir() + QStringLiteral("/tests/shared/util/");
}

QByteArray tableText() {
    QFile file(tableDir() + QStringLiteral("ecma_regex_table.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QJsonObject& table() {
    static const QJsonObject object = QJsonDocument::fromJson(tableText()).object();
    return object;
}

struct Flags {
    EcmaRegex::Options options;
    bool global = false;
};

Flags flagsOf(const QString& text) {
    Flags f;
    f.options.unicode = text.contains(u'u');
    f.options.ignoreCase = text.contains(u'i');
    f.options.multiline = text.contains(u'm');
    f.options.dotAll = text.contains(u's');
    f.global = text.contains(u'g');
    return f;
}

std::string describe(const QJsonObject& row) {
    QJsonObject shown{{"pattern", row["pattern"]}, {"flags", row["flags"]}};
    if (row.contains("subject")) shown["subject"] = row["subject"];
    return QJsonDocument(shown).toJson(QJsonDocument::Compact).toStdString();
}

// Matches in the shape the table writes them: index, the groups (null when unmatched) and, when the
// pattern names groups, those by name.
QJsonArray asTable(const EcmaRegex& regex, const std::vector<EcmaRegex::Match>& matches) {
    QJsonArray out;
    for (const EcmaRegex::Match& m : matches) {
        QJsonArray groups;
        for (const auto& g : m.groups)
            groups.append(g.text ? QJsonValue(*g.text) : QJsonValue(QJsonValue::Null));
        QJsonObject record{{"index", m.start()}, {"groups", groups}};
        QJsonObject named;
        for (int i = 1; i <= regex.captureCount(); ++i) {
            if (!regex.groupName(i).isEmpty()) named[regex.groupName(i)] = groups[i];
        }
        if (!named.isEmpty()) record["named"] = named;
        out.append(record);
    }
    return out;
}

}  // namespace

TEST(EcmaRegexTable, EveryRowGivesJavaScriptsResult) {
    const QJsonArray cases = table()["cases"].toArray();
    ASSERT_GT(cases.size(), 400) << "the table is missing or empty";
    for (const QJsonValue& value : cases) {
        const QJsonObject row = value.toObject();
        SCOPED_TRACE(describe(row));
        const Flags flags = flagsOf(row["flags"].toString());
        QString error;
        const auto regex = EcmaRegex::compile(row["pattern"].toString(), flags.options, &error);
        if (row["syntaxError"].toBool()) {
            EXPECT_FALSE(regex.has_value())
                << "JavaScript refuses it: " << row["message"].toString().toStdString();
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        if (!regex) {
            ADD_FAILURE() << "refused: " << error.toStdString();
            continue;
        }
        const QString subject = row["subject"].toString();
        std::vector<EcmaRegex::Match> matches;
        QString matchError;
        if (flags.global) {
            matches = regex->searchAll(subject, &matchError);
        } else if (auto m = regex->search(subject, 0, &matchError)) {
            matches.push_back(std::move(*m));
        }
        EXPECT_TRUE(matchError.isEmpty()) << matchError.toStdString();
        const QJsonArray expected = row["matches"].toArray();
        const QJsonArray actual = asTable(*regex, matches);
        EXPECT_EQ(actual, expected) << "expected "
                                    << QJsonDocument(expected).toJson(QJsonDocument::Compact).toStdString()
                                    << "\n     got "
                                    << QJsonDocument(actual).toJson(QJsonDocument::Compact).toStdString();
    }
}

// Patterns JavaScript runs that EcmaRegex cannot: they must be refused with a reason, never run with
// another meaning.
TEST(EcmaRegexTable, UnsupportedPatternsAreRefused) {
    const QJsonArray rows = table()["unsupported"].toArray();
    ASSERT_FALSE(rows.isEmpty());
    for (const QJsonValue& value : rows) {
        const QJsonObject row = value.toObject();
        SCOPED_TRACE(describe(row));
        QString error;
        EXPECT_FALSE(
            EcmaRegex::compile(row["pattern"].toString(), flagsOf(row["flags"].toString()).options, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

// The classes of characters that the i flag makes equal, with and without the u flag. Characters that
// Qt's Unicode tables do not know yet (Node's ICU is newer) are left out.
TEST(EcmaRegexTable, CaseFoldingIsJavaScripts) {
    for (const bool unicode : {true, false}) {
        SCOPED_TRACE(unicode ? "u flag" : "no u flag");
        const QJsonArray rows = table()[unicode ? "caseClassesUnicode" : "caseClassesLegacy"].toArray();
        ASSERT_GT(rows.size(), 1000);
        std::set<std::vector<char32_t>> javaScript;
        for (const QJsonValue& row : rows) {
            std::vector<char32_t> members;
            for (const QJsonValue& c : row.toArray()) members.push_back(char32_t(c.toInt()));
            const bool known = std::all_of(members.begin(), members.end(), [](char32_t c) {
                return QChar::category(c) != QChar::Other_NotAssigned;
            });
            if (known) javaScript.insert(members);
        }
        const auto& ours = talemo::util::ecma::caseClasses(unicode);
        const std::set<std::vector<char32_t>> mine(ours.begin(), ours.end());
        std::vector<std::vector<char32_t>> missing;
        std::vector<std::vector<char32_t>> extra;
        std::set_difference(javaScript.begin(), javaScript.end(), mine.begin(), mine.end(),
                            std::back_inserter(missing));
        std::set_difference(mine.begin(), mine.end(), javaScript.begin(), javaScript.end(),
                            std::back_inserter(extra));
        const auto first = [](const std::vector<std::vector<char32_t>>& list) {
            return list.empty()
                       ? std::string()
                       : QString::fromUcs4(list.front().data(), qsizetype(list.front().size())).toStdString();
        };
        EXPECT_TRUE(missing.empty()) << missing.size() << " classes missing, first: " << first(missing);
        EXPECT_TRUE(extra.empty()) << extra.size()
                                   << " classes JavaScript does not have, first: " << first(extra);
    }
}

// The checked-in table is what the script writes: cases added to the script reach the table.
TEST(EcmaRegexTable, TableIsCurrent) {
    QProcess node;
    node.start(QStringLiteral("node"),
               {tableDir() + QStringLiteral("ecma_regex_table.mjs"), QStringLiteral("--print")});
    ASSERT_TRUE(node.waitForStarted(20000))
        << "node is needed to check the table (scripts/setup installs it)";
    // A generous bound: the script takes seconds alone and much longer on a loaded machine.
    ASSERT_TRUE(node.waitForFinished(240000));
    ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
    EXPECT_TRUE(node.readAllStandardOutput() == tableText())
        << "run: node tests/shared/util/ecma_regex_table.mjs (with Node 20, the development backend's)";
}
