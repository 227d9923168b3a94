/*
 * Holds the design of the main window and the wait box as constant tables, and turns their twips
 * and face choices into the pixels and fonts Qt takes. Controls refer to their frames, and the tab
 * order to its controls, by name, so a name has to change everywhere at once. Option lines are
 * kept in a short form that button() and label() widen to full controls.
 */
#include "layout.h"

#include <QStringList>
#include <iterator>

namespace Layout {

namespace {

constexpr const char *kFrame1 = "Frame1";
constexpr const char *kFrame2 = "Frame2";
constexpr const char *kFrame3 = "Frame3";
constexpr const char *kFrame4 = "Frame4";
constexpr const char *kFrame5 = "Frame5";
constexpr const char *kFrame6 = "Frame6";

constexpr Kind F = Kind::Frame;
constexpr Kind L = Kind::Label;
constexpr Kind O = Kind::OptionButton;
constexpr Kind C = Kind::CommandButton;
constexpr Kind T = Kind::TextBox;
constexpr Kind R = Kind::RowBox;

constexpr Face D = Face::Default;
constexpr Face S = Face::Sans;
constexpr Face M = Face::Mono;

constexpr Align Le = Align::Left;
constexpr Align Ce = Align::Centre;
constexpr Align Ri = Align::Right;

// An option line: the button is only as wide as its selection mark, the label beside it.
constexpr int kOptionLeft = 360;
// The mark runs from 360 to 615 twips, which leaves 105, or 7 pixels, before the label at 720.
constexpr int kMarkSize = 255;
constexpr int kOptionLabelLeft = 720;
constexpr int kOptionLabelWidth = 1095;
constexpr int kLineHeight = 255;

const char *const kSansFamily = "MS Sans Serif";
constexpr qreal kSansPoints = 8.25;
const char *const kMonoFamily = "Courier";
constexpr qreal kMonoPoints = 9.75;

} // namespace

// The last column of frames ends at 4920 + 2175 = 7095 and the lowest at 4560 + 2535 = 7095,
// inside the client area of 7230 by 7155.
const Window kMainWindow = {
    "TOVEK1", " ZEM          SMARTCARD READER/WRITER TEST PROGRAM", 1350, 945, 7230, 7155,
};

// Positions add up through the parent: Text3 at 1200 in Frame3, itself at 120, stands 1320 twips,
// or 88 pixels, from the window's left edge. The frames come first, so that making the controls
// row by row finds each parent already there.
const Control kMainControls[] = {
    // name       kind parent   left  top  width height text face align accessible name
    {"Frame1", F, nullptr, 120, 120, 2295, 1695, "", D, Le, nullptr},
    {"Frame6", F, nullptr, 2520, 120, 2295, 1695, "", D, Le, nullptr},
    {"Frame2", F, nullptr, 4920, 120, 2175, 1695, "", D, Le, nullptr},
    {"Frame3", F, nullptr, 120, 1920, 3375, 2535, "", D, Le, nullptr},
    {"Frame4", F, nullptr, 3720, 1920, 3375, 2535, "", D, Le, nullptr},
    {"Frame5", F, nullptr, 120, 4560, 6975, 2535, "", D, Le, nullptr},

    {"Label3", L, kFrame1, 360, 240, 1815, 255, "Select Comm Port", S, Le, nullptr},

    {"Label14", L, kFrame6, 480, 240, 1335, 255, "Select Device", S, Le, nullptr},

    {"Label4", L, kFrame2, 360, 240, 1455, 375, "Click for Reader Identification", S, Ce, nullptr},
    {"Command1", C, kFrame2, 360, 720, 1335, 255, "", D, Le, "Reader identification"},
    {"Text1", T, kFrame2, 360, 1080, 1335, 285, "", D, Le, "Reader identification answer"},

    {"Label5", L, kFrame3, 1200, 240, 1095, 255, "Write Data", S, Le, nullptr},
    {"Label6", L, kFrame3, 120, 720, 855, 255, "Address", S, Le, nullptr},
    {"Text2", T, kFrame3, 1200, 720, 495, 285, "", D, Le, "Write address"},
    {"Label7", L, kFrame3, 120, 1080, 735, 255, "Data", S, Le, nullptr},
    {"Text3", T, kFrame3, 1200, 1080, 1815, 285, "", D, Le, "Write data"},
    {"Command2", C, kFrame3, 960, 1680, 1335, 495, "Write", S, Le, nullptr},

    {"Label10", L, kFrame4, 480, 240, 2535, 255, "Read Data (10 characters)", S, Le, nullptr},
    {"Label9", L, kFrame4, 120, 720, 855, 255, "Address", S, Le, nullptr},
    {"Text5", T, kFrame4, 1200, 720, 495, 285, "", S, Le, "Read address"},
    {"Label8", L, kFrame4, 120, 1080, 735, 255, "Data", S, Le, nullptr},
    {"Text4", T, kFrame4, 1200, 1080, 1815, 285, "", S, Le, "Read data"},
    {"Command3", C, kFrame4, 960, 1680, 1335, 495, "Read", S, Le, nullptr},

    {"Label11", L, kFrame5, 3000, 240, 1095, 255, "Dump Data", S, Le, nullptr},
    {"Label13", L, kFrame5, 120, 600, 255, 255, "0", S, Ri, nullptr},
    {"Text7", R, kFrame5, 480, 600, 2895, 285, "", M, Le, "Dump from offset 0"},
    {"Label12", L, kFrame5, 120, 960, 255, 255, "20", S, Ri, nullptr},
    {"Text6", R, kFrame5, 480, 960, 2895, 285, "", M, Le, "Dump from offset 20"},
    {"Label19", L, kFrame5, 120, 1320, 255, 255, "40", S, Ri, nullptr},
    {"Text9", R, kFrame5, 480, 1320, 2895, 285, "", M, Le, "Dump from offset 40"},
    {"Label18", L, kFrame5, 120, 1680, 255, 255, "60", S, Ri, nullptr},
    {"Text8", R, kFrame5, 480, 1680, 2895, 285, "", M, Le, "Dump from offset 60"},
    {"Label21", L, kFrame5, 3540, 600, 255, 255, "80", S, Ri, nullptr},
    {"Text11", R, kFrame5, 3840, 600, 2895, 285, "", M, Le, "Dump from offset 80"},
    {"Label20", L, kFrame5, 3420, 960, 375, 255, "100", S, Ri, nullptr},
    {"Text10", R, kFrame5, 3840, 960, 2895, 285, "", M, Le, "Dump from offset 100"},
    {"Label23", L, kFrame5, 3420, 1320, 375, 255, "120", S, Ri, nullptr},
    {"Text13", R, kFrame5, 3840, 1320, 2895, 285, "", M, Le, "Dump from offset 120"},
    {"Label22", L, kFrame5, 3420, 1680, 375, 255, "140", S, Ri, nullptr},
    {"Text12", R, kFrame5, 3840, 1680, 2895, 285, "", M, Le, "Dump from offset 140"},
    {"Command4", C, kFrame5, 2880, 2040, 1335, 375, "Dump", S, Le, nullptr},
};

// The header declares the table without a length, so code outside this file needs the count to
// know where it ends.
const int kMainControlCount = static_cast<int>(std::size(kMainControls));

// Each option's button and label stand in a line at this top, the label naming the option.
const PortOption kPortOptions[] = {
    {{kFrame1, "Option1", "Label1", 840, "Comm Port 1"}, CommPort::One},
    {{kFrame1, "Option2", "Label2", 1200, "Comm Port 2"}, CommPort::Two},
};

const int kPortOptionCount = static_cast<int>(std::size(kPortOptions));

// The numbers in the names give neither order nor pairing: Option7 stands at the top with Label16,
// and Option6 below it with Label15.
const DeviceOption kDeviceOptions[] = {
    {{kFrame6, "Option7", "Label16", 600, "8 Bit Card"}, CommandSet::Device::Card8},
    {{kFrame6, "Option6", "Label15", 840, "16 Bit Card"}, CommandSet::Device::Card16},
    {{kFrame6, "Option8", "Label17", 1080, "Int. Eprom"}, CommandSet::Device::IntEprom},
};

const int kDeviceOptionCount = static_cast<int>(std::size(kDeviceOptions));

// The button itself shows no text, since the label beside it does. The text becomes its accessible
// name instead, so that a screen reader can still tell the options apart.
Control OptionLine::button() const
{
    return {option, O, frame, kOptionLeft, top, kMarkSize, kLineHeight, "", D, Le, text};
}

// Takes the same top and height as button(), which keeps the two on one line.
Control OptionLine::label() const
{
    return {labelName, L, frame, kOptionLabelLeft, top, kOptionLabelWidth, kLineHeight,
            text,      S, Le,    nullptr};
}

// A list of its own because it follows neither the screen nor kMainControls: Text4 comes before
// Text5, which stands above it, and Command4 comes between the dump rows Text7 and Text6. Each
// name must match one in the control or option tables.
const char *const kTabOrder[] = {
    "Option1", "Option2", "Command1", "Text1",  "Text2",  "Text3",  "Command2", "Option6",
    "Option7", "Option8", "Command3", "Text4",  "Text5",  "Text7",  "Command4", "Text6",
    "Text8",   "Text9",   "Text10",   "Text11", "Text12", "Text13",
};

const int kTabOrderCount = static_cast<int>(std::size(kTabOrder));

const Window kWaitBox = {"msgform", "Read/Write", 2550, 1875, 5040, 765};

const Control kWaitBoxLabel = {
    "Label1", L,  nullptr, 720, 240, 3975, 495, "Writing to Smart Card - Please Wait",
    S,        Le, nullptr,
};

// Each figure is divided by 15 on its own and cut towards zero. The tables hold multiples of 15,
// so nothing is lost: 495 gives 33 and 2535 gives 169. A figure of 100 would give 6, and edges
// meant to meet could then part by a pixel.
QRect pixels(int left, int top, int width, int height)
{
    return QRect(pixels(left), pixels(top), pixels(width), pixels(height));
}

QFont font(Face face)
{
    // The initialiser of a static runs once, on the first call, so the substitutes are registered
    // before the first family is asked for and not again.
    static const bool substituted = [] {
        // Metric-compatible stand-ins first, then whatever sans or monospace is there.
        QFont::insertSubstitutions(QString::fromLatin1(kSansFamily),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                    QStringLiteral("DejaVu Sans")});
        QFont::insertSubstitutions(QString::fromLatin1(kMonoFamily),
                                   {QStringLiteral("Liberation Mono"),
                                    QStringLiteral("Courier New"),
                                    QStringLiteral("DejaVu Sans Mono")});
        return true;
    }();
    Q_UNUSED(substituted);

    QFont chosen;
    switch (face) {
    // Returns before the bold set at the end, so this face stays the application's default font in
    // family, size and weight.
    case Face::Default:
        return chosen;
    case Face::Sans:
        chosen.setFamily(QString::fromLatin1(kSansFamily));
        chosen.setStyleHint(QFont::SansSerif);
        chosen.setPointSizeF(kSansPoints);
        break;
    case Face::Mono:
        chosen.setFamily(QString::fromLatin1(kMonoFamily));
        // The hint and the fixed pitch guide Qt's choice when neither the family nor a substitute
        // is installed, so that the characters of the dump rows still line up.
        chosen.setStyleHint(QFont::TypeWriter);
        chosen.setFixedPitch(true);
        chosen.setPointSizeF(kMonoPoints);
        break;
    }
    chosen.setBold(true);
    return chosen;
}

} // namespace Layout
