#pragma once

#include "commandset.h"
#include "commport.h"

#include <QFont>
#include <QRect>

// Positions and sizes of the windows and their controls, in twips as designed, with the texts
// they show. Positions are relative to the containing window or frame.
namespace Layout {

inline constexpr int kTwipsPerPixel = 15;

enum class Kind { Frame, Label, OptionButton, CommandButton, TextBox, RowBox };
enum class Align { Left, Centre, Right };
enum class Face { Default, Sans, Mono };

struct Control
{
    const char *name;
    Kind kind;
    const char *parent; // nullptr: the window itself
    int left, top, width, height;
    const char *text;
    Face face;
    Align align;
    const char *accessibleName; // nullptr: the text says it
};

struct Window
{
    const char *name;
    const char *caption;
    int left, top, width, height; // position on screen, size of the client area
};

extern const Window kMainWindow;
extern const Control kMainControls[];
extern const int kMainControlCount;

// An option button and the label that names it, side by side in a frame.
struct OptionLine
{
    const char *frame;
    const char *option;
    const char *labelName;
    int top;
    const char *text;

    Control button() const;
    Control label() const;
};

// The options that choose the port, made after the frames, before the other controls.
struct PortOption
{
    OptionLine line;
    CommPort port;
};

extern const PortOption kPortOptions[];
extern const int kPortOptionCount;

// The options that choose the memory.
struct DeviceOption
{
    OptionLine line;
    CommandSet::Device device;
};

extern const DeviceOption kDeviceOptions[];
extern const int kDeviceOptionCount;

// The controls that take the focus, in the order Tab moves through them.
extern const char *const kTabOrder[];
extern const int kTabOrderCount;

extern const Window kWaitBox;
extern const Control kWaitBoxLabel;

// Twips to logical pixels.
constexpr int pixels(int twips)
{
    return twips / kTwipsPerPixel;
}
QRect pixels(int left, int top, int width, int height);

// The font a control asks for; the families named in the design fall back to the closest
// installed ones.
QFont font(Face face);

} // namespace Layout
