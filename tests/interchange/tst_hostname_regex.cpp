#include "interchange/hostname_regex.h"
#include "routing/rule.h"
#include "scripting/javascript_engine.h"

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

// Hosts that the expressions below tell apart, and the host's text elsewhere in a link, where no rule may find it.
const QStringList links =
    QString(u"https://example.com/ https://www.example.com/path https://example.com.evil.net/ "
            u"https://evil.net/example.com https://evil.net/?q=www.example.com https://evil.net/#github.com "
            u"https://user@example.com:8080/x https://example.com:secret@evil.net/ https://github.com/ "
            u"https://www.github.com/a https://gist.github.com/ http://mail.google.com/mail https://google.com/ "
            u"https://docs.atlassian.net/wiki https://atlassian.net https://notatlassian.net/ "
            u"https://corp.internal/ https://a.b.internal/ https://foo.example.org/ https://evil.net/a.example.org "
            u"https://docs.python.org/3/ https://mydocs.com/ https://a.com/ https://b.com/x https://xx.com/ "
            u"https://xxxx.com/ https://zoom.us/j/1 https://us.zoom.us/ http://localhost:3000/ https://host.test:443/ "
            u"https://x.local/"_s)
        .split(u' ');

} // namespace

class HostnameRegexTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What cannot occur in a host, or what the two engines read differently, is refused.
    void refused_data()
    {
        QTest::addColumn<QString>("source");
        for (const QString& source : {u"localhost:3000"_s, uR"(example\.com\/path)"_s, u"a#b"_s, uR"(a\x2fb)"_s,
                                      u"(?<=www\\.)example"_s, uR"((a)\1)"_s, uR"((?<n>a)\k<n>)"_s, uR"(\p{L})"_s,
                                      uR"(\v)"_s, u"a[]"_s, u"[.-9]"_s, u"[a/]"_s, uR"([\W])"_s, u"[a&&b]"_s, u"(a"_s,
                                      // A quantified lookahead: JavaScript takes it, ICU does not.
                                      u"(?=a)+"_s, u"x(?!y)*"_s, u"(?=a){2}"_s,
                                      // Counts ICU refuses that JavaScript takes.
                                      u"a{22222222}"_s, u"a{1,16777216}"_s,
                                      // Upper case, which a host in lower case never matches without the i flag.
                                      uR"(Example\.com)"_s, uR"(\x45xample)"_s})
            QTest::newRow(qPrintable(source)) << source;
    }

    void refused()
    {
        QFETCH(QString, source);
        const std::optional<QString> pattern = patternForHostnameRegex(source, QString());
        QVERIFY2(!pattern, qPrintable(*pattern));
    }

    // The rule is valid and finds a match in a link exactly when the expression, run by a JavaScript engine,
    // matches the link's host.
    void rulesMatchWhatTheExpressionMatchesInTheHost_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("flags");
        // Expressions, separated by spaces.
        const QStringList sources =
            (uR"(example\.com ^example\.com$ ^(www\.)?github\.com$ github\.com$ .*\.google\.com$ google )"
             uR"((^|\.)atlassian\.net$ ^mail\. ^[a-z0-9-]+\.internal$ [^.]+\.example\.org$ \bdocs\b )"
             uR"(^a|b\.com$ \S+\.test$ ^\w+\.local(?=$) ^x{2,3}\.com$ ^x{1,}\.c{om com.evil net.example )"
             uR"(com\W8080 secret.evil user .)"_s)
                .split(u' ');
        for (const QString& source : sources)
            QTest::addRow("/%s/", qPrintable(source)) << source << QString();
        QTest::newRow("/zoom/y") << u"zoom"_s << u"y"_s;
        QTest::newRow("/zoom/g") << u"zoom"_s << u"g"_s;
    }

    void rulesMatchWhatTheExpressionMatchesInTheHost()
    {
        QFETCH(QString, source);
        QFETCH(QString, flags);
        const std::optional<QString> pattern = patternForHostnameRegex(source, flags);
        QVERIFY(pattern);
        Rule rule;
        rule.match = Rule::Match::regex;
        rule.pattern = *pattern;
        QVERIFY2(rule.isValid(), qPrintable(*pattern));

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
