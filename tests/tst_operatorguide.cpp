// The operator's guide quotes the program's messages: every text it quotes in its messages
// section must be one the program can show, so the guide cannot drift from the program.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}

// The string literals of a C++ source, adjacent ones joined as the compiler joins them,
// escapes resolved.
QStringList literalsOf(const QString &source)
{
    QStringList literals;
    QString current;
    bool joining = false; // only white space since the last literal ended
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        if (c == QLatin1Char('/') && i + 1 < source.size() && source[i + 1] == QLatin1Char('/')) {
            i = source.indexOf(QLatin1Char('\n'), i);
            if (i < 0)
                break;
            continue;
        }
        if (c == QLatin1Char('\'')) {
            // A character literal: '"' must not open a string.
            i = source.indexOf(QLatin1Char('\''), i + (source[i + 1] == QLatin1Char('\\') ? 3 : 2));
            if (i < 0)
                break;
            joining = false;
            continue;
        }
        if (c != QLatin1Char('"')) {
            if (!c.isSpace() && joining) {
                literals << current;
                current.clear();
                joining = false;
            }
            continue;
        }
        for (++i; i < source.size() && source[i] != QLatin1Char('"'); ++i) {
            if (source[i] != QLatin1Char('\\')) {
                current += source[i];
                continue;
            }
            const QChar escaped = source[++i];
            current += escaped == QLatin1Char('n')   ? QChar('\n')
                       : escaped == QLatin1Char('r') ? QChar('\r')
                       : escaped == QLatin1Char('t') ? QChar('\t')
                                                     : escaped;
        }
        joining = true;
    }
    if (joining)
        literals << current;
    return literals;
}

// Every line of every literal under src/, where a placeholder (%1, %2 ...) stands for any
// text. A quote is the program's text when it is a whole line, placeholders filled in, or a
// piece of a line between placeholders, as "Errore " before its number.
class ProgramTexts
{
public:
    ProgramTexts()
    {
        QDirIterator it(QStringLiteral(KORVEX_SOURCE_DIR "/src"), {"*.cpp", "*.h"}, QDir::Files,
                        QDirIterator::Subdirectories);
        static const QRegularExpression lineBreak(QStringLiteral("[\r\n]"));
        static const QRegularExpression placeholder(QStringLiteral("%\\d"));
        while (it.hasNext()) {
            for (const QString &literal : literalsOf(readText(it.next()))) {
                for (const QString &line : literal.split(lineBreak, Qt::SkipEmptyParts)) {
                    QStringList parts = line.split(placeholder);
                    // "%1" or "%1.%2.%3.%4" would stand for any text at all.
                    if (!std::any_of(parts.cbegin(), parts.cend(), [](const QString &part) {
                            return std::any_of(part.cbegin(), part.cend(),
                                               [](QChar c) { return c.isLetter(); });
                        }))
                        continue;
                    m_pieces << parts;
                    for (QString &part : parts)
                        part = QRegularExpression::escape(part);
                    m_lines << QRegularExpression(
                        QRegularExpression::anchoredPattern(parts.join(QStringLiteral(".+"))));
                }
            }
        }
    }

    bool shows(const QString &text) const
    {
        return std::any_of(m_pieces.cbegin(), m_pieces.cend(),
                           [&](const QString &piece) { return piece.contains(text); }) ||
               std::any_of(m_lines.cbegin(), m_lines.cend(), [&](const QRegularExpression &line) {
                   return line.match(text).hasMatch();
               });
    }

private:
    QStringList m_pieces;
    QList<QRegularExpression> m_lines;
};

// The quoted texts of the guide's messages section.
QStringList quotedMessages()
{
    const QString guide = readText(QStringLiteral(KORVEX_SOURCE_DIR "/docs/operator-guide.md"));
    const qsizetype start = guide.indexOf(QStringLiteral("\n## 10. Messages"));
    const qsizetype end = guide.indexOf(QStringLiteral("\n## 11."), start);
    if (start < 0 || end < 0)
        qFatal("the guide has no messages section");
    QStringList quoted;
    static const QRegularExpression quote(QStringLiteral("\"([^\"\n]+)\""));
    for (auto match = quote.globalMatch(guide.mid(start, end - start)); match.hasNext();)
        quoted << match.next().captured(1);
    return quoted;
}

} // namespace

class tst_OperatorGuide : public QObject
{
    Q_OBJECT

private slots:
    void everyQuotedMessageIsTheProgramsText_data();
    void everyQuotedMessageIsTheProgramsText();
    void matchingKnowsTheProgramsTexts_data();
    void matchingKnowsTheProgramsTexts();
};

void tst_OperatorGuide::everyQuotedMessageIsTheProgramsText_data()
{
    QTest::addColumn<QString>("text");
    const QStringList quoted = quotedMessages();
    QVERIFY(quoted.size() > 20);
    for (const QString &text : quoted)
        QTest::newRow(qPrintable(text)) << text;
}

void tst_OperatorGuide::everyQuotedMessageIsTheProgramsText()
{
    QFETCH(QString, text);
    static const ProgramTexts program;
    QVERIFY2(program.shows(text), qPrintable("the program has no text \"" + text + "\""));
}

void tst_OperatorGuide::matchingKnowsTheProgramsTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shown");
    QTest::newRow("placeholder filled") << "Found 3 Device" << true;
    QTest::newRow("two placeholders filled")
        << "The value selected for Gateway field #2 is out of range. Values allowed are in the "
           "interval [0-255]"
        << true;
    QTest::newRow("one line of two") << "Inserisici un valore corretto" << true;
    QTest::newRow("text before a number") << "Errore " << true;
    QTest::newRow("a word too many") << "Found 3 Devices" << false;
    QTest::newRow("the socket layer's text") << "Unable to send a message" << false;
    QTest::newRow("a system text") << "Network is unreachable" << false;
}

void tst_OperatorGuide::matchingKnowsTheProgramsTexts()
{
    QFETCH(QString, text);
    QFETCH(bool, shown);
    static const ProgramTexts program;
    QCOMPARE(program.shows(text), shown);
}

QTEST_GUILESS_MAIN(tst_OperatorGuide)
#include "tst_operatorguide.moc"
