#include "interchange/hostname_regex.h"
#include "interchange/javascript_engine.h"
#include "routing/rule.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

QString jsString(const QString& text)
{
    const QByteArray json = QJsonDocument(QJsonArray({text})).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// Links with hosts that the expressions below can tell apart, and with the host's text elsewhere in the link,
// where a rule must not find it.
const QStringList links = {
    u"https://example.com/"_s,
    u"https://www.example.com/path"_s,
    u"https://example.com.evil.net/"_s,
    u"https://evil.net/example.com"_s,
    u"https://evil.net/?q=www.example.com"_s,
    u"https://evil.net/#github.com"_s,
    u"https://user@example.com:8080/x"_s,
    u"https://example.com:secret@evil.net/"_s,
    u"https://github.com/"_s,
    u"https://www.github.com/a"_s,
    u"https://gist.github.com/"_s,
    u"http://mail.google.com/mail"_s,
    u"https://google.com/"_s,
    u"https://docs.atlassian.net/wiki"_s,
    u"https://atlassian.net"_s,
    u"https://notatlassian.net/"_s,
    u"https://corp.internal/"_s,
    u"https://a.b.internal/"_s,
    u"https://foo.example.org/"_s,
    u"https://docs.python.org/3/"_s,
    u"https://mydocs.com/"_s,
    u"https://a.com/"_s,
    u"https://b.com/x"_s,
    u"https://xx.com/"_s,
    u"https://xxxx.com/"_s,
    u"https://zoom.us/j/1"_s,
    u"https://us.zoom.us/"_s,
    u"http://localhost:3000/"_s,
    u"https://host.test:443/"_s,
    u"https://x.local/"_s,
};

Rule regexRule(const QString& pattern)
{
    Rule rule;
    rule.match = Rule::Match::regex;
    rule.pattern = pattern;
    return rule;
}

} // namespace

class HostnameRegexTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void translation_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("whole host") << uR"(^(www\.)?github\.com$)"_s << QString()
                                    << uR"(^https?://(?:[^/?#@]*@)?+(?:(www\.)?github\.com(?=[/?#:]|$)))"_s;
        QTest::newRow("anywhere in the host")
            << uR"(example\.com)"_s << u"i"_s << uR"(^https?://(?:[^/?#@]*@)?+[^/?#@:]*?(?:example\.com))"_s;
        QTest::newRow("any character stays in the host")
            << uR"(.*\.google\.com$)"_s << QString()
            << uR"(^https?://(?:[^/?#@]*@)?+[^/?#@:]*?(?:[^/?#@:]*\.google\.com(?=[/?#:]|$)))"_s;
        QTest::newRow("start inside an alternative")
            << uR"((^|\.)atlassian\.net$)"_s << QString()
            << uR"(^https?://(?:[^/?#@]*@)?+[^/?#@:]*?(?:((?<=//|@)|\.)atlassian\.net(?=[/?#:]|$)))"_s;
        QTest::newRow("leading start with an alternative")
            << uR"(^a|b\.com$)"_s << QString()
            << uR"(^https?://(?:[^/?#@]*@)?+[^/?#@:]*?(?:(?<=//|@)a|b\.com(?=[/?#:]|$)))"_s;
        QTest::newRow("negated set and classes")
            << uR"([^.]+\.\S+\W\bx{1,}\{)"_s << QString()
            << uR"(^https?://(?:[^/?#@]*@)?+[^/?#@:]*?(?:[^./?#@:]+\.[^\s/?#@:]+[^\w/?#@:]\bx{1,}\{))"_s;
        QTest::newRow("sticky") << u"zoom"_s << u"y"_s << u"^https?://(?:[^/?#@]*@)?+(?:zoom)"_s;
        QTest::newRow("set with a range and escapes")
            << uR"(^[a-z0-9\-_\.]+\.internal$)"_s << QString()
            << uR"(^https?://(?:[^/?#@]*@)?+(?:[a-z0-9\-_\.]+\.internal(?=[/?#:]|$)))"_s;
        QTest::newRow("named group and hex escape")
            << uR"(^(?<sub>\w+)\x2e(?:com|net)$)"_s << QString()
            << uR"(^https?://(?:[^/?#@]*@)?+(?:(?<sub>\w+)\x2e(?:com|net)(?=[/?#:]|$)))"_s;

        QTest::newRow("port") << u"localhost:3000"_s << QString() << QString();
        QTest::newRow("slash") << uR"(example\.com\/path)"_s << QString() << QString();
        QTest::newRow("hash") << u"a#b"_s << QString() << QString();
        QTest::newRow("slash as hex") << uR"(a\x2fb)"_s << QString() << QString();
        QTest::newRow("lookbehind") << u"(?<=www\\.)example"_s << QString() << QString();
        QTest::newRow("back reference") << uR"((a)\1)"_s << QString() << QString();
        QTest::newRow("named back reference") << uR"((?<n>a)\k<n>)"_s << QString() << QString();
        QTest::newRow("property") << uR"(\p{L})"_s << QString() << QString();
        QTest::newRow("vertical tab") << uR"(\v)"_s << QString() << QString();
        QTest::newRow("empty set") << u"a[]"_s << QString() << QString();
        QTest::newRow("range over a delimiter") << u"[.-9]"_s << QString() << QString();
        QTest::newRow("delimiter in a set") << u"[a/]"_s << QString() << QString();
        QTest::newRow("negated class in a set") << uR"([\W])"_s << QString() << QString();
        QTest::newRow("set operators") << u"[a&&b]"_s << QString() << QString();
        QTest::newRow("unbalanced") << u"(a"_s << QString() << QString();
    }

    void translation()
    {
        QFETCH(QString, source);
        QFETCH(QString, flags);
        QFETCH(QString, pattern);
        const std::optional<QString> translated = patternForHostnameRegex(source, flags);
        QCOMPARE(translated.value_or(QString()), pattern);
        if (translated) {
            const Rule rule = regexRule(*translated);
            QVERIFY2(rule.isValid(), qPrintable(*translated));
        }
    }

    // The rule finds a match in a link exactly when the expression, run by a JavaScript engine, matches the
    // link's host.
    void rulesMatchWhatTheExpressionMatchesInTheHost_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("flags");
        for (const auto& [source, flags] : QList<std::pair<QString, QString>>{
                 {uR"(example\.com)"_s, QString()},
                 {uR"(^example\.com$)"_s, QString()},
                 {uR"(^(www\.)?github\.com$)"_s, QString()},
                 {uR"(github\.com$)"_s, QString()},
                 {uR"(.*\.google\.com$)"_s, QString()},
                 {uR"(google)"_s, QString()},
                 {uR"((^|\.)atlassian\.net$)"_s, QString()},
                 {uR"(^mail\.)"_s, QString()},
                 {uR"(^[a-z0-9-]+\.internal$)"_s, QString()},
                 {uR"([^.]+\.example\.org$)"_s, QString()},
                 {uR"(\bdocs\b)"_s, QString()},
                 {uR"(^a|b\.com$)"_s, QString()},
                 {uR"(\S+\.test$)"_s, QString()},
                 {uR"(^\w+\.local(?=$))"_s, QString()},
                 {uR"(^x{2,3}\.com$)"_s, QString()},
                 {uR"(zoom)"_s, u"y"_s},
                 {uR"(zoom)"_s, u"g"_s},
                 {uR"(com.evil)"_s, QString()},
                 {uR"(net.example)"_s, QString()},
                 {uR"(com\W8080)"_s, QString()},
                 {uR"(secret.evil)"_s, QString()},
                 {uR"(user)"_s, QString()},
                 {uR"(.)"_s, QString()},
             }) {
            QTest::addRow("/%s/%s", qPrintable(source), qPrintable(flags)) << source << flags;
        }
    }

    void rulesMatchWhatTheExpressionMatchesInTheHost()
    {
        QFETCH(QString, source);
        QFETCH(QString, flags);
        const std::optional<QString> pattern = patternForHostnameRegex(source, flags);
        QVERIFY(pattern);
        const Rule rule = regexRule(*pattern);

        QStringList hosts;
        for (const QString& link : links)
            hosts.append(jsString(QUrl(link).host()));
        JavaScriptEngine engine;
        const Result<QJsonValue> expected = engine.evaluate(
            u"[%1].map(h => new RegExp(%2, %3).test(h))"_s.arg(hosts.join(u','), jsString(source), jsString(flags)),
            u"oracle.js"_s);
        QVERIFY2(expected, qPrintable(expected.error()));
        for (qsizetype i = 0; i < links.size(); ++i)
            QVERIFY2(rule.matches(links[i]) == expected->toArray().at(i).toBool(), qPrintable(links[i]));
    }
};

QTEST_GUILESS_MAIN(HostnameRegexTest)
#include "tst_hostname_regex.moc"
