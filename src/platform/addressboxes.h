#pragma once

#include <QObject>

#include <array>

class QLineEdit;
class QString;

namespace platform {

// The four octet boxes of one address, entered as operators enter addresses elsewhere: a
// dotted address pasted into the first box fills all four, and a "." typed in a box moves
// on to the next one (in the last box it is typed as before). Each box keeps its own
// checks. With a `limit`, a box holds at most that many characters, and a paste that does
// not fit is refused whole rather than cut: a cut "1000000" would leave a valid "100".
class AddressBoxes final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddressBoxes)

public:
    AddressBoxes(const std::array<QLineEdit *, 4> &boxes, int limit, QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::array<QLineEdit *, 4> m_boxes;
};

// Names each box for screen readers: "`address`, octet 1 of 4" and so on.
void nameAddressBoxes(const std::array<QLineEdit *, 4> &boxes, const QString &address);

} // namespace platform
