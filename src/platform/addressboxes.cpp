#include "addressboxes.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QValidator>

namespace platform {

namespace {

// Sees every edit of a box, typed, pasted, dropped or from an input method, as the text it
// would leave behind.
class OctetRule final : public QValidator
{
public:
    OctetRule(const std::array<QLineEdit *, 4> &boxes, int index, int limit, QObject *parent)
        : QValidator(parent), m_boxes(boxes), m_index(index), m_limit(limit)
    {
    }

    State validate(QString &input, int &position) const override
    {
        static const QRegularExpression dotted(QStringLiteral(
            "^[ \\t]*([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})[ \\t]*$"));
        if (m_index == 0) {
            const QRegularExpressionMatch address = dotted.match(input);
            if (address.hasMatch()) {
                // The other boxes take their octets as if typed there; this box keeps the
                // first.
                for (int i = 1; i < 4; ++i)
                    m_boxes[i]->setText(address.captured(i + 1));
                input = address.captured(1);
                position = int(input.size());
                return Acceptable;
            }
        }
        return m_limit > 0 && input.size() > m_limit ? Invalid : Acceptable;
    }

private:
    std::array<QLineEdit *, 4> m_boxes;
    int m_index;
    int m_limit;
};

} // namespace

AddressBoxes::AddressBoxes(const std::array<QLineEdit *, 4> &boxes, int limit, QObject *parent)
    : QObject(parent), m_boxes(boxes)
{
    for (int i = 0; i < 4; ++i) {
        // The box's own length limit would cut a paste before the rule could refuse it.
        m_boxes[i]->setMaxLength(32767);
        m_boxes[i]->setValidator(new OctetRule(m_boxes, i, limit, this));
        m_boxes[i]->installEventFilter(this);
    }
}

bool AddressBoxes::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->text() != QLatin1String(".") ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    for (int i = 0; i < 3; ++i) {
        if (m_boxes[i] == watched) {
            // As Tab does: the next box's text is selected, so typing replaces it, and the
            // box left is checked as any box that loses the focus.
            m_boxes[i + 1]->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return false;
}

void nameAddressBoxes(const std::array<QLineEdit *, 4> &boxes, const QString &address)
{
    for (int i = 0; i < 4; ++i)
        boxes[i]->setAccessibleName(QObject::tr("%1, octet %2 of 4").arg(address).arg(i + 1));
}

} // namespace platform
