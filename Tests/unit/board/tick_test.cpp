// SysTick and the HAL tick: batched idle milliseconds, the frozen tick inside urgent handlers,
// HAL_Delay, and the faults a wait on a blocked tick or a masked spin turn into.
#include "board_fixture.h"

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

extern "C" void Error_Handler(void);

namespace {

class TickTest : public BoardTest {
  protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        ASSERT_EQ(HAL_Init(), HAL_OK);
        t0_ = board().now();
    }
    uint32_t expected_tick() const { return uint32_t((board().now() - t0_) / sim::kNsPerMs); }
    uint64_t t0_ = 0;
};

volatile int radio_ready = 0;

// A static function: named from the program's own symbol table, not the dynamic one. The store
// after the call keeps it a real call (a tail jump would leave no frame to name).
__attribute__((noinline)) static void configure_the_radio(void)
{
    Error_Handler();
    radio_ready = 1;
}

bool halts_with(const std::function<void()> &fn, const std::string &reason)
{
    sim::Board &b = sim::Board::get();
    return !b.run_task(fn) && b.halt_reason().find(reason) != std::string::npos;
}

} // namespace

TEST_F(TickTest, IdleTimeIsCountedExactlyInFewHandlerEntries)
{
    EXPECT_EQ(board().priority(SysTick_IRQn), TICK_INT_PRIORITY);
    for (uint64_t step : {uint64_t(1), 999 * sim::kNsPerUs, 3 * sim::kNsPerMs,
                          86400 * sim::kNsPerSecond, 1234567 * sim::kNsPerUs}) {
        const uint64_t entries = board().systick_entries();
        board().advance(step);
        EXPECT_EQ(HAL_GetTick(), expected_tick()) << step;
        EXPECT_LE(board().systick_entries() - entries, 2u) << step;
    }
}

TEST_F(TickTest, TickIsFrozenInsideAMoreUrgentHandlerAndCatchesUpByOne)
{
    struct Case {
        uint32_t priority;
        bool primask;
    };
    for (const Case &c : {Case{1, false}, Case{15, false}, Case{256, true}}) {
        board().advance(sim::kNsPerMs);
        const uint32_t start = HAL_GetTick();
        uint32_t inside = 0;
        auto body = [&] {
            if (c.primask) {
                __disable_irq();
            }
            board().advance(30 * sim::kNsPerMs);
            inside = HAL_GetTick();
            if (c.primask) {
                __enable_irq();
            }
        };
        if (c.primask) {
            body();
        } else {
            board().run_in_handler(c.priority, body);
        }
        EXPECT_EQ(inside, start) << c.priority;
        EXPECT_EQ(HAL_GetTick(), start + 1) << "the missed milliseconds pend as one tick";
    }
}

TEST_F(TickTest, DelayWaitsOneTickMoreThanAsked)
{
    for (uint32_t ms : {0u, 1u, 20u, 1000u}) {
        board().advance(300 * sim::kNsPerUs); // between two ticks
        const uint32_t tick = HAL_GetTick();
        const uint64_t start = board().now();
        HAL_Delay(ms);
        EXPECT_EQ(HAL_GetTick() - tick, ms + 1) << ms;
        EXPECT_GE(board().now() - start, ms * sim::kNsPerMs) << ms;
        EXPECT_LE(board().now() - start, (ms + 1) * sim::kNsPerMs) << ms;
    }
}

TEST_F(TickTest, WaitsOnABlockedTickAreFirmwareFaults)
{
    auto in_handler = [](uint32_t priority, std::function<void()> fn) {
        return [priority, fn] { sim::Board::get().run_in_handler(priority, fn); };
    };
    EXPECT_TRUE(halts_with(in_handler(1, [] { HAL_Delay(5); }),
                           "firmware fault: HAL_Delay inside a handler that blocks the tick"));
    board().reset();
    HAL_Init();
    EXPECT_TRUE(halts_with(
        [] {
            __disable_irq();
            HAL_Delay(1);
        },
        "firmware fault: HAL_Delay inside a handler that blocks the tick"));
    board().reset();
    HAL_Init();
    EXPECT_TRUE(halts_with(in_handler(2,
                                      [] {
                                          const uint32_t start = HAL_GetTick();
                                          while (HAL_GetTick() == start) {
                                          }
                                      }),
                           "firmware fault: waiting on the tick inside a handler that blocks it"));
    board().reset();
    EXPECT_TRUE(halts_with([] { HAL_Delay(1); }, "HAL_Delay while the tick is not running"));
    board().reset();
    EXPECT_TRUE(halts_with(
        [] {
            while (HAL_GPIO_ReadPin(GPIOA, GPIO_PIN_0) == GPIO_PIN_RESET) {
            }
        },
        "platform calls without virtual time passing, the last one HAL_GPIO_ReadPin"));
}

TEST_F(TickTest, MaskedSpinIsTheErrorHandlerAndNamesItsCaller)
{
    EXPECT_TRUE(halts_with(configure_the_radio,
                           "Error_Handler: interrupts masked, spinning; called from "
                           "(anonymous namespace)::configure_the_radio"))
        << board().halt_reason();
    EXPECT_EQ(board().primask(), 1u);
    const uint64_t passes = board().loop_passes();
    board().run(sim::kNsPerSecond);
    EXPECT_EQ(board().loop_passes(), passes) << "a halted board runs nothing";
}

// The standing-still halt comes at the same call whether or not an interrupt waits to be taken
// (every entry then goes the long way): the first call past ten million without the clock moving.
TEST_F(TickTest, StandingStillHaltsAtTheSameCallWithAnInterruptWaiting)
{
    for (const bool waiting : {false, true}) {
        board().reset();
        uint64_t calls = 0;
        EXPECT_FALSE(board().run_task([&calls, waiting] {
            sim::Board &b = sim::Board::get();
            if (waiting) {
                HAL_NVIC_SetPriority(USART2_IRQn, 3, 0);
                HAL_NVIC_EnableIRQ(USART2_IRQn);
                __disable_irq();
                b.set_pending(USART2_IRQn);
            }
            b.advance(1);
            for (;;) {
                (void)HAL_GPIO_ReadPin(GPIOA, GPIO_PIN_0);
                calls++;
            }
        }));
        EXPECT_EQ(calls, 10000001u) << waiting;
        EXPECT_NE(board().halt_reason().find("platform calls without virtual time passing"),
                  std::string::npos)
            << board().halt_reason();
    }
}

// Only __NOP calls in a row are a spin: any other platform call between them, one that moves the
// clock or one that does not, starts the count again.
TEST_F(TickTest, OtherCallsBetweenMaskedNopsEndTheSpin)
{
    GPIO_InitTypeDef out{};
    out.Pin = GPIO_PIN_5;
    out.Mode = GPIO_MODE_OUTPUT_PP;
    HAL_GPIO_Init(GPIOB, &out);
    std::vector<uint64_t> streaks;
    EXPECT_TRUE(board().run_task([&streaks] {
        sim::Board &b = sim::Board::get();
        __disable_irq();
        for (int i = 1; i <= 1500000; i++) { // half as many again as an Error_Handler spin
            __NOP();
            if (i == 700000) {
                (void)HAL_GPIO_ReadPin(GPIOB, GPIO_PIN_5); // the clock stands still
                streaks.push_back(b.nop_streak());
            } else if (i == 1400000) {
                HAL_GPIO_WritePin(GPIOB, GPIO_PIN_5, GPIO_PIN_SET);
                streaks.push_back(b.nop_streak());
            }
        }
        streaks.push_back(b.nop_streak());
        __enable_irq();
    })) << board().halt_reason();
    EXPECT_EQ(streaks, (std::vector<uint64_t>{0, 0, 100000}));
}

TEST_F(TickTest, EventsRunInTimeOrderThenInScheduleOrder)
{
    std::string order;
    const uint64_t now = board().now();
    board().schedule(now + 20, [&] { order += 'c'; });
    board().schedule(now + 10, [&] { order += 'a'; });
    const auto dropped = board().schedule(now + 10, [&] { order += 'x'; });
    board().schedule(now + 10, [&] { order += 'b'; });
    board().cancel(dropped);
    board().advance(15);
    EXPECT_EQ(order, "ab");
    board().advance(5);
    EXPECT_EQ(order, "abc");
}

// The queue against a plain ordered map: random instants (many equal), cancels of pending, run
// and long-gone ids, and events that schedule further events at their own instant or later.
TEST_F(TickTest, EventQueueKeepsTheOrderOfAnOrderedMapUnderRandomUse)
{
    // The callbacks refer to this test's locals: none may outlive it (gtest's own output runs
    // the clock on).
    struct Drop {
        ~Drop() { sim::Board::get().reset(); }
    } drop;
    std::mt19937 rng(7);
    std::map<std::pair<uint64_t, uint64_t>, int> model; // (instant, order scheduled) -> label
    std::map<sim::Board::EventId, std::pair<uint64_t, uint64_t>> keys;
    std::vector<sim::Board::EventId> ids;
    std::vector<int> ran, expected;
    uint64_t order = 0;
    int next_label = 0;
    std::function<void(uint64_t)> add;
    // Every fifth instant is a model's posted one (no callback object, never cancelled), and
    // every fifth another a deferred one, which the clock moves through without stopping: each
    // must take its place among the queued events as if it were one of them, and see the clock
    // at its own instant.
    std::map<int, uint64_t> posted_at;
    std::function<void(uint64_t)> posted = [&](uint64_t label) {
        EXPECT_EQ(board().now(), posted_at[static_cast<int>(label)]) << "label " << label;
        ran.push_back(static_cast<int>(label));
        if (label % 7 == 0) {
            add(board().now() + (label % 3 == 0 ? 0 : 3));
        }
    };
    add = [&](uint64_t at) {
        const int label = next_label++;
        const uint64_t seq = order++;
        model[{at, seq}] = label;
        const sim::Board::TimedFn call = [](void *fn, uint64_t arg) {
            (*static_cast<std::function<void(uint64_t)> *>(fn))(arg);
        };
        if (label % 5 == 1 || label % 5 == 3) {
            posted_at[label] = at;
            if (label % 5 == 1) {
                board().post_at(at, call, &posted, static_cast<uint64_t>(label));
            } else {
                board().post_deferred(at, call, &posted, static_cast<uint64_t>(label));
            }
            return;
        }
        const bool spawns = label % 7 == 0;
        const auto id = board().schedule(at, [&, label, spawns] {
            ran.push_back(label);
            if (spawns) {
                add(board().now() + (label % 3 == 0 ? 0 : 3));
            }
        });
        keys[id] = {at, seq};
        ids.push_back(id);
    };
    const uint64_t start = board().now();
    for (int round = 0; round < 200; round++) {
        for (int i = 0; i < 8; i++) {
            add(board().now() + rng() % 200);
        }
        for (int i = 0; i < 4; i++) {
            // Mostly ids still pending, sometimes one that ran or was cancelled long ago.
            const size_t back = std::min<size_t>(ids.size(), i == 3 ? ids.size() : 40);
            const auto id = ids[ids.size() - 1 - rng() % back];
            board().cancel(id);
            auto k = keys.find(id);
            if (k != keys.end()) {
                model.erase(k->second);
                keys.erase(k);
            }
        }
        const uint64_t step = rng() % 30;
        // What the model says runs by now + step, events scheduled by callbacks included.
        board().advance(step);
        while (!model.empty() && model.begin()->first.first <= board().now()) {
            expected.push_back(model.begin()->second);
            for (auto k = keys.begin(); k != keys.end(); ++k) {
                if (k->second == model.begin()->first) {
                    keys.erase(k);
                    break;
                }
            }
            model.erase(model.begin());
        }
        ASSERT_EQ(ran, expected) << "round " << round;
    }
    EXPECT_GT(board().now(), start);
    EXPECT_GT(ran.size(), 500u);
}

// A deferred instant, which the clock moves through without stopping, runs with the clock at its
// own instant before anything that could tell it ran late: a pin change (a chip reads its pins
// then), a new entry in the queue, or the host looking after a charge.
TEST_F(TickTest, DeferredInstantRunsAtItsOwnInstantBeforeAnythingThatCouldTell)
{
    struct Drop {
        ~Drop() { sim::Board::get().reset(); }
    } drop;
    GPIO_InitTypeDef out{};
    out.Pin = GPIO_PIN_11;
    out.Mode = GPIO_MODE_OUTPUT_PP;
    HAL_GPIO_Init(GPIOB, &out);
    using Seen = std::vector<std::pair<char, uint64_t>>;
    Seen seen;
    board().watch_pin('B', 11, [&](bool) { seen.push_back({'p', board().now()}); });
    const auto record = [](void *list, uint64_t) {
        auto *s = static_cast<Seen *>(list);
        s->push_back({'d', sim::Board::get().now()});
    };
    struct Case {
        const char *name;
        std::function<void()> tell;
        char after; // what the trigger itself records, after the deferred work
    };
    const Case cases[] = {
        {"a pin change", [] { HAL_GPIO_TogglePin(GPIOB, GPIO_PIN_11); }, 'p'},
        {"a new event",
         [&] {
             board().schedule(board().now(), [&] { seen.push_back({'e', board().now()}); });
             board().advance(0);
         },
         'e'},
        {"the host after a charge", [&] { board().advance(0); }, 0},
    };
    for (const Case &c : cases) {
        seen.clear();
        const uint64_t at = board().now() + 100;
        board().post_deferred(at, record, &seen, 0);
        board().charge(400); // within the millisecond: nothing else is due
        const uint64_t passed = board().now();
        ASSERT_EQ(passed, at + 300) << c.name;
        c.tell();
        Seen want{{'d', at}};
        if (c.after != 0) {
            want.push_back({c.after, passed});
        }
        EXPECT_EQ(seen, want) << c.name;
    }
}

// Withdrawn work due now does not run and the rest keeps the order it was posted in, wherever
// the withdrawn piece stood; work that posts more while it runs has it run in the same pass,
// after what was already waiting. Each script: '+x' posts x, '-x' withdraws it; a piece named
// 'p' posts 'x' when it runs.
TEST_F(TickTest, WithdrawnWorkDueNowIsSkippedAndTheRestKeepsItsOrder)
{
    struct Note {
        std::string *out;
        char name;
    };
    static const sim::Board::DueNowFn run = [](void *context) {
        Note *n = static_cast<Note *>(context);
        *n->out += n->name;
    };
    struct Case {
        const char *script;
        const char *ran;
    };
    const Case cases[] = {
        {"+a +b +c -b", "ac"}, {"+a +b +c -a", "bc"},   {"+a +b +c -c", "ab"}, {"+a -a +b", "b"},
        {"+a +b -a +c", "bc"}, {"+a +b -a -b +c", "c"}, {"+p", "px"},          {"+p +b", "pbx"},
        {"+a +p -a", "px"},    {"+a -z", "a"},
    };
    for (const Case &c : cases) {
        std::string ran;
        std::map<char, Note> notes;
        for (char name : std::string("abcpxz")) {
            notes[name] = Note{&ran, name};
        }
        // 'p' posts 'x' from inside the pass that runs it.
        static Note *posted_by_p = nullptr;
        posted_by_p = &notes['x'];
        static const sim::Board::DueNowFn post_x = [](void *context) {
            run(context);
            sim::Board::get().post_due_now(run, posted_by_p);
        };
        const std::string script = c.script;
        for (size_t i = 0; i + 1 < script.size(); i += 3) {
            const char name = script[i + 1];
            const sim::Board::DueNowFn fn = name == 'p' ? post_x : run;
            if (script[i] == '+') {
                board().post_due_now(fn, &notes[name]);
            } else {
                board().drop_due_now(fn, &notes[name]);
            }
        }
        board().advance(1);
        EXPECT_EQ(ran, c.ran) << c.script;
        ran.clear();
        board().advance(1);
        EXPECT_EQ(ran, "") << c.script << ": nothing left waiting";
    }
}

// Work due now runs at the next charge, ahead of the queued events due then and in the order
// posted, even when nothing else would make that charge stop; a reset drops it.
TEST_F(TickTest, WorkPostedDueNowRunsAtTheNextChargeFirst)
{
    std::string order;
    const auto note = [](void *text) { *static_cast<std::string *>(text) += 'd'; };
    board().schedule(board().now(), [&] { order += 'q'; });
    board().post_due_now(note, &order);
    board().post_due_now(note, &order);
    EXPECT_EQ(order, "") << "nothing runs before the clock is charged";
    board().advance(1);
    EXPECT_EQ(order, "ddq");
    board().post_due_now(note, &order);
    board().advance(1);
    EXPECT_EQ(order, "ddqd") << "alone, on a charge that had nothing else due";
    board().post_due_now(note, &order);
    board().reset();
    board().advance(1);
    EXPECT_EQ(order, "ddqd");
}
