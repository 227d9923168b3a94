/*
 * Finds a control in the main window's layout table and works out its middle on the screen from
 * its parent's place.
 */
#include "designplace.h"

#include <QRect>
#include <QtGlobal>

namespace DesignPlace {

const Layout::Control *control(const char *name)
{
    for (int i = 0; i < Layout::kMainControlCount; ++i) {
        if (qstrcmp(Layout::kMainControls[i].name, name) == 0)
            return &Layout::kMainControls[i];
    }
    return nullptr;
}

QPoint middle(QPoint clientTopLeft, const Layout::Control &control)
{
    // The parameter hides the function, hence the qualified name. control.parent has to name an
    // entry of the same table.
    const Layout::Control *frame = DesignPlace::control(control.parent);
    const QRect inFrame = Layout::pixels(control.left, control.top, control.width, control.height);
    return clientTopLeft + QPoint(Layout::pixels(frame->left), Layout::pixels(frame->top)) +
           inFrame.center();
}

} // namespace DesignPlace
