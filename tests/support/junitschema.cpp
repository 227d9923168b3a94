/*
 * Checks a JUnit XML report against a table of elements, in one pass of a stream reader. A stack
 * holds the table rows of the elements now open, so that each start tag and each run of text can
 * be judged by its parent. A breach adds a line and the pass goes on, so one call gives all the
 * breaches found before the end or the first XML error.
 */
#include "junitschema.h"

#include <QList>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;

namespace {

struct Element
{
    const char *name;
    QStringList allowed;
    // Checked apart from allowed, so a name here must stand there too: otherwise it would be
    // reported both when missing and when present.
    QStringList required;
    // The elements it may hold, in any order and number.
    QStringList children;
    // Whether text may stand in it (a mixed or text element).
    bool text;
};

const QStringList kMessage{u"type"_s, u"message"_s};
const QStringList kCaseResults{u"skipped"_s,      u"error"_s,      u"failure"_s,
                               u"rerunFailure"_s, u"rerunError"_s, u"flakyFailure"_s,
                               u"flakyError"_s,   u"system-out"_s, u"system-err"_s};

// Copies kMessage and kCaseResults, so it has to stay below them: objects at this level are
// initialized in the order they are written.
const Element kElements[] = {
    {"testsuites",
     {u"name"_s, u"time"_s, u"tests"_s, u"failures"_s, u"errors"_s},
     {},
     {u"testsuite"_s},
     false},
    {"testsuite",
     {u"name"_s, u"tests"_s, u"failures"_s, u"errors"_s, u"group"_s, u"time"_s, u"skipped"_s,
      u"timestamp"_s, u"hostname"_s, u"id"_s, u"package"_s, u"file"_s, u"log"_s, u"url"_s},
     {u"name"_s, u"tests"_s, u"failures"_s, u"errors"_s},
     {u"testsuite"_s, u"properties"_s, u"testcase"_s, u"system-out"_s, u"system-err"_s},
     false},
    {"properties", {}, {}, {u"property"_s}, false},
    {"property", {u"name"_s, u"value"_s}, {u"name"_s, u"value"_s}, {}, false},
    {"testcase",
     {u"name"_s, u"time"_s, u"classname"_s, u"group"_s},
     {u"name"_s},
     kCaseResults,
     false},
    {"failure", kMessage, {}, {}, true},
    {"error", kMessage, {}, {}, true},
    {"skipped", kMessage, {}, {}, true},
    {"system-out", {}, {}, {}, true},
    {"system-err", {}, {}, {}, true},
};
const QStringList kRoots{u"testsuites"_s, u"testsuite"_s};
// The schema's SUREFIRE_TIME: digits, maybe grouped by commas in threes, and a fraction.
const QRegularExpression
    kTime(QStringLiteral(R"(^(([0-9]{0,3},)*[0-9]{3}|[0-9]{0,3})*(\.[0-9]*)?$)"));

const Element *elementNamed(QStringView name)
{
    // The pointer is into the static table, so the stack in violations() can keep it without
    // owning anything.
    const auto found =
        std::find_if(std::begin(kElements), std::end(kElements), [name](const Element &element) {
            return name == QLatin1String(element.name);
        });
    return found == std::end(kElements) ? nullptr : found;
}

} // namespace

QStringList JUnitSchema::violations(const QByteArray &report)
{
    QStringList found;
    QXmlStreamReader xml(report);
    QList<const Element *> open;
    // An XML error ends the loop as well; what was found before it is kept, and the error is added
    // after the loop.
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QString name = xml.name().toString();
            const Element *element = elementNamed(name);
            if (!element) {
                found << QStringLiteral("<%1> is no element of the schema").arg(name);
                // The null keeps the stack in step with the nesting, as the end tag pops one entry
                // whatever the element was. Under it, the parent checks for child elements and
                // text are skipped, but a known child still has its own attributes checked.
                open.append(nullptr);
                break;
            }
            if (open.isEmpty() && !kRoots.contains(name))
                found << QStringLiteral("<%1> cannot be the root").arg(name);
            if (!open.isEmpty() && open.last() && !open.last()->children.contains(name))
                found << QStringLiteral("<%1> inside <%2>")
                             .arg(name, QLatin1String(open.last()->name));
            const QXmlStreamAttributes attributes = xml.attributes();
            for (const QXmlStreamAttribute &attribute : attributes) {
                const QString attributeName = attribute.name().toString();
                if (!element->allowed.contains(attributeName))
                    found << QStringLiteral("%1 on <%2>").arg(attributeName, name);
                // Judged even where time is not allowed, which then gives two lines. "1,234.5"
                // passes as "1,", "234" and ".5"; "-1" and "1e3" do not, while an empty value
                // does.
                if (attributeName == QLatin1String("time") &&
                    !kTime.match(attribute.value()).hasMatch())
                    found << QStringLiteral("time \"%1\" on <%2>")
                                 .arg(attribute.value().toString(), name);
            }
            for (const QString &required : element->required) {
                if (!attributes.hasAttribute(required))
                    found << QStringLiteral("<%1> without %2").arg(name, required);
            }
            open.append(element);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.isEmpty())
                open.removeLast();
            break;
        case QXmlStreamReader::Characters:
            // The line breaks and indents between tags arrive as characters too, and must not
            // count as text.
            if (!xml.isWhitespace() && !open.isEmpty() && open.last() && !open.last()->text)
                found << QStringLiteral("text inside <%1>").arg(QLatin1String(open.last()->name));
            break;
        default:
            break;
        }
    }
    if (xml.hasError())
        found << xml.errorString();
    return found;
}
