// A reader that answers random bytes to everything: a seeded run over all operations and
// devices. Whatever comes, every operation ends, with the port closed and the wait box gone.

#include "windowharness.h"

#include <QTest>
#include <mutex>
#include <random>

using SimReply = ReaderSim::Reply;
using std::chrono::milliseconds;

namespace {

constexpr unsigned kSeed = 20261220;
constexpr int kReplies = 3000;
const char *const kButtons[] = {"Command1", "Command2", "Command3", "Command4"};
const char *const kDevices[] = {"Option7", "Option6", "Option8"};

// Random bytes, status codes and CRs among them, mostly long enough to end a wait at once.
class Garbage
{
public:
    explicit Garbage(unsigned seed) : random_(seed) {}

    SimReply next()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
        std::uniform_int_distribution<int> length(2, 8);
        std::uniform_int_distribution<int> byte(0, 255);
        std::uniform_int_distribution<int> special(0, 5);
        std::uniform_int_distribution<int> percent(0, 99);
        const int shape = percent(random_);
        // Now and then nothing at all, a lone byte, or more than any reply can hold; each of
        // the first two costs a whole time-out.
        const int size = shape < 1 ? 0 : shape < 3 ? 1 : shape < 10 ? 300 : length(random_);
        std::string bytes;
        for (int i = 0; i < size; ++i) {
            const int pick = special(random_);
            bytes += pick == 0   ? '\r'
                     : pick == 1 ? char(1 + byte(random_) % 6)
                                 : char(byte(random_));
        }
        return SimReply::bytes(bytes);
    }

    int count() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

private:
    mutable std::mutex mutex_;
    std::mt19937 random_;
    int count_ = 0;
};

} // namespace

class TestGarbage : public QObject
{
    Q_OBJECT

private slots:
    void randomReplies();
};

void TestGarbage::randomReplies()
{
    WindowHarness h;
    auto garbage = std::make_shared<Garbage>(kSeed);
    h.sim.setResponder([garbage](const std::string &) { return garbage->next(); });

    std::mt19937 choose(kSeed + 1);
    std::uniform_int_distribution<int> button(0, 39);
    std::uniform_int_distribution<int> device(0, 2);
    std::uniform_int_distribution<int> address(0, 999);
    std::uniform_int_distribution<int> byte(0, 255);
    int operations = 0;
    while (garbage->count() < kReplies) {
        h.select(kDevices[device(choose)]);
        h.setText("Text2", QString::number(address(choose)));
        QString data;
        for (int i = 0; i < 1 + address(choose) % 12; ++i)
            data += QChar(byte(choose));
        h.setText("Text3", data);
        h.setText("Text5", QString::number(address(choose)));
        // Reads and writes take up to ten replies each and rarely wait for silence; the
        // identification and the dump mostly do, so they come less often.
        const int pick = button(choose);
        const char *name = kButtons[pick < 19 ? 2 : pick < 38 ? 1 : pick == 38 ? 0 : 3];
        h.click(name);
        ++operations;
        QVERIFY2(!h.portOpen(), name);
        QVERIFY2(!h.waitBox(), name);
        QVERIFY(!h.window.findChild<QObject *>(QStringLiteral("msgform")));
    }
    qInfo("%d operations, %d replies, %lld messages", operations, garbage->count(),
          static_cast<long long>(h.catcher.seen().size()));
}

QTEST_MAIN(TestGarbage)
#include "tst_garbage.moc"
