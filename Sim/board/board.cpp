// The board's execution model: virtual clock and event queue, the NVIC with PRIMASK and nested
// handlers, SysTick with batched idle milliseconds, the loop driver and the halts.
#include "board.h"
#include "heap_count.h"

#include "vectors.h"

#include <algorithm>
#include <climits>
#include <unistd.h>

// Simulated SRAM: the firmware's heap grows from sim_heap_start (its _end) towards _estack, less
// the stack reserve whose size is the address of _Min_Stack_Size, as on the chip's linker map.
asm(R"(
    .pushsection .bss.sim_sram,"aw",@nobits
    .balign 16
    .globl sim_heap_start
sim_heap_start:
    .skip 40960
    .globl _estack
_estack:
    .globl _Min_Stack_Size
    .set _Min_Stack_Size, 0xA00
    .popsection
)");

extern "C" uint8_t sim_heap_start[];
extern "C" uint8_t _estack[];
extern "C" int _write(int file, char *ptr, int len) __attribute__((weak));

namespace sim {

static_assert(kSramBytes == 40960, "the asm block reserves the same size");

uintptr_t sram_begin()
{
    return reinterpret_cast<uintptr_t>(sim_heap_start);
}
uintptr_t sram_end()
{
    return reinterpret_cast<uintptr_t>(_estack);
}

namespace {

constexpr uint32_t kHsiHz = 8000000;
constexpr uint32_t kErrorHandlerNops = 1000000; // with PRIMASK set
constexpr uint64_t kRunawayNops = 100000000;    // with interrupts open
constexpr uint64_t kFrozenTickLimitNs = 100 * kNsPerMs;
constexpr uint64_t kStuckAfterRunNs = 60 * kNsPerSecond;
constexpr uint64_t kTaskBudgetNs = 3600 * kNsPerSecond;
constexpr uint64_t kItmCharNs = 5 * kNsPerUs; // one byte on SWO at 2 MHz
constexpr size_t kConsoleSlack = 4096;        // a bounded console trims in steps of at least this
constexpr int kSysTick = SysTick_IRQn + 16;

ssize_t firmware_write(void *cookie, const char *buf, size_t size)
{
    if (_write == nullptr) {
        return static_cast<ssize_t>(size);
    }
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
    size_t done = 0;
    while (done < size) {
        const int chunk = static_cast<int>(std::min<size_t>(size - done, INT_MAX));
        const int n = _write(fd, const_cast<char *>(buf + done), chunk);
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
}

// The C library's standard streams go to the firmware's _write, as newlib's do on the chip.
void route_stdio_to_firmware()
{
    cookie_io_functions_t io{};
    io.write = firmware_write;
    std::fflush(stdout);
    std::fflush(stderr);
    FILE *out = fopencookie(reinterpret_cast<void *>(intptr_t{1}), "w", io);
    FILE *err = fopencookie(reinterpret_cast<void *>(intptr_t{2}), "w", io);
    if (out != nullptr) {
        std::setvbuf(out, nullptr, _IOLBF, BUFSIZ);
        stdout = out;
    }
    if (err != nullptr) {
        std::setvbuf(err, nullptr, _IONBF, 0);
        stderr = err;
    }
}

FILE *host_stream(int fd, int mode)
{
    FILE *f = fdopen(dup(fd), "w");
    if (f != nullptr) {
        std::setvbuf(f, nullptr, mode, BUFSIZ);
    }
    return f;
}

} // namespace

FILE *host_stdout()
{
    static FILE *f = host_stream(STDOUT_FILENO, _IOLBF);
    return f;
}

FILE *host_stderr()
{
    static FILE *f = host_stream(STDERR_FILENO, _IONBF);
    return f;
}

Board *Board::instance_ = nullptr;

Board &Board::create()
{
    // Never destroyed: the C library may still flush the firmware's stdout at exit.
    static Board *board = new Board();
    instance_ = board;
    return *board;
}

Board::Board()
{
    for (int v = 0; v < kVectors; v++) {
        handlers_[static_cast<size_t>(v)] = detail::vector_handler(v);
    }
    host_stdout();
    host_stderr();
    route_stdio_to_firmware();
    reset();
}

void Board::reset(const BoardConfig &config)
{
    config_ = config;
    resets_++;
    halted_ = false;
    started_ = false;
    halt_reason_.clear();
    loop_passes_ = 0;
    longest_pass_ns_ = 0;
    idle_ns_ = sleep_ns_ = 0;
    wfi_ = false;
    now_ns_ = 0;
    queue_.clear();
    due_first_ = DueNow{nullptr, nullptr};
    due_more_.clear();
    timed_.clear();
    timed_head_ = 0;
    deferred_ = Timed{};
    running_events_ = 0;
    slots_.clear();
    free_slots_.clear();

    enabled_.fill(false);
    pending_.fill(false);
    active_.fill(false);
    prio_.fill(0);
    entries_.fill(0);
    seen_handles_.clear();
    i2c_.reset();
    usart1_.reset();
    spi2_.reset();
    fpu_enabled_ = false;
    // The fixed system exceptions cannot be disabled; SysTick follows its own control register.
    for (int v = 0; v < 16; v++) {
        enabled_[v] = v != kSysTick;
    }
    ready_count_ = 0;
    ready_.fill(0);
    grouping_ = 0;
    primask_ = 0;
    active_depth_ = 0;
    active_min_prio_ = 256;
    refresh_levels();

    systick_on_ = false;
    next_systick_ns_ = 0;
    systick_batch_ = 0;
    tick_credit_ = 1;
    tick_ = 0;
    systick_entries_ = 0;
    frozen_watch_ = false;
    nop_streak_ = 0;
    nop_end_ns_ = 0;
    nop_end_calls_ = 0;
    still_calls_ = kStillCallsAfterMove;
    stuck_deadline_ = UINT64_MAX;
    quiet_until_ = 0;
    quiet_saved_ = 0;

    rcc_.reset();
    itm_.reset();
    records_.reset();
    config_changes_++;

    gpio_.reset();

    rtc_.reset(config.lsi_hz);

    // The start-up code initialises the core clock variable from the image.
    SystemCoreClock = kHsiHz;
    fill_cycle_memo();
}

// --- running -------------------------------------------------------------------------------------

bool Board::run_task(const std::function<void()> &fn)
{
    if (halted_) {
        return false;
    }
    // Running the start-up sequence as a task is starting the watch: run() goes on with the loop.
    const auto *target = fn.target<void (*)()>();
    if (target != nullptr && *target == &App_Start) {
        started_ = true;
    }
    const uint64_t saved = stuck_deadline_;
    stuck_deadline_ = std::min(saved, now_ns_ + kTaskBudgetNs);
    refresh_quiet_until();
    try {
        fn();
    } catch (const Halted &h) {
        if (!halted_) {
            halted_ = true;
            halt_reason_ = h.what();
        }
    }
    stuck_deadline_ = saved;
    refresh_quiet_until();
    settle();
    return !halted_;
}

void Board::run(uint64_t duration_ns)
{
    if (halted_) {
        return;
    }
    const uint64_t end = now_ns_ + duration_ns;
    if (!started_) {
        started_ = true;
        // The reset handler's order: system set-up, then the start-up sequence of main.
        if (!run_task([] {
                SystemInit();
                App_Start();
            })) {
            return;
        }
    }
    stuck_deadline_ = end + kStuckAfterRunNs;
    refresh_quiet_until();
    try {
        while (now_ns_ < end && !halted_) {
            const uint64_t pass_start = now_ns_;
            enter();
            wfi_ = false;
            const bool busy = App_RunPass();
            longest_pass_ns_ = std::max(longest_pass_ns_, now_ns_ - pass_start);
            heap_pass_ended();
            loop_passes_++;
            if (pass_observer_) {
                pass_observer_();
            }
            if (power_observer_) {
                power_observer_();
            }
            charge(config_.loop_pass_cost_ns);
            if (!busy) {
                // Nothing ran: the pass would repeat unchanged until the next event.
                uint64_t stood = 0;
                wait_until(std::min(next_event_ns(), end), &stood);
                idle_ns_ += stood;
                sleep_ns_ += wfi_ ? stood : 0;
            }
        }
    } catch (const Halted &h) {
        if (!halted_) {
            halted_ = true;
            halt_reason_ = h.what();
        }
    }
    stuck_deadline_ = UINT64_MAX;
    refresh_quiet_until();
    settle();
}

void Board::run_in_handler(uint32_t priority, const std::function<void()> &fn)
{
    struct Frame {
        Board &b;
        uint32_t min_before;
        explicit Frame(Board &board, uint32_t p) : b(board), min_before(board.active_min_prio_)
        {
            b.active_depth_++;
            b.active_min_prio_ = std::min(min_before, p & 0xFu);
        }
        ~Frame()
        {
            b.active_depth_--;
            b.active_min_prio_ = min_before;
        }
    };
    {
        Frame frame(*this, priority);
        fn();
    }
    take_interrupts();
}

void Board::advance(uint64_t ns)
{
    charge(ns);
    settle();
}

void Board::halt(const std::string &reason)
{
    if (!halted_) {
        halted_ = true;
        halt_reason_ = reason;
    }
    throw Halted(reason);
}

void Board::halt_in_error_handler()
{
    halt("Error_Handler: interrupts masked, spinning; called from " +
         detail::caller_below({"sim::Board::nop", "__NOP", "Error_Handler"}));
}

void Board::enter_slow()
{
    if (still_calls_ - (ready_count_ != 0 ? kReadyOffset : 0) > enter_limit_) {
        halt_standing_still();
    }
    if (ready_count_ != 0) {
        take_interrupts();
    }
}

void Board::halt_standing_still()
{
    // Counted as after one call, so a host that goes on after the halt counts from there.
    still_calls_ = kStillCallsAfterMove + 1 + (ready_count_ != 0 ? kReadyOffset : 0);
    halt("firmware fault: " + std::to_string(kStillCallLimit) +
         " platform calls without virtual time passing, the last one " +
         detail::caller_below(
             {"sim::Board::halt_standing_still", "sim::Board::enter_slow", "sim::Board::enter"}));
}

// --- time and events -----------------------------------------------------------------------------

Board::EventId Board::schedule(uint64_t at_ns, std::function<void()> fn)
{
    settle(); // a frame already due takes its place in the sequence first
    uint32_t slot = 0;
    if (!free_slots_.empty()) {
        slot = free_slots_.back();
        free_slots_.pop_back();
    } else {
        if (slots_.size() > kEventSlotMask) {
            halt("simulator fault: too many events pending");
        }
        slot = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    const EventId id = (next_event_seq_++ << kEventSlotBits) | slot;
    EventSlot &e = slots_[slot];
    e.at = at_ns;
    e.id = id;
    e.fn = std::move(fn);
    queue_.push_back(slot);
    e.heap_pos = static_cast<uint32_t>(queue_.size() - 1);
    heap_sift_up(e.heap_pos);
    quiet_until_ = std::min(quiet_until_, at_ns);
    quiet_saved_ = std::min(quiet_saved_, at_ns);
    return id;
}

void Board::post_at(uint64_t at_ns, TimedFn fn, void *context, uint64_t arg)
{
    settle();
    insert_timed(Timed{at_ns, next_event_seq_++ << kEventSlotBits, fn, context, arg});
}

void Board::insert_timed(const Timed &t)
{
    if (timed_head_ == timed_.size()) {
        timed_.clear();
        timed_head_ = 0;
    } else if (timed_head_ >= 64 && timed_head_ * 2 >= timed_.size()) {
        timed_.erase(timed_.begin(), timed_.begin() + static_cast<std::ptrdiff_t>(timed_head_));
        timed_head_ = 0;
    }
    // In (at, id) order; a new instant's id is the newest, so it goes after every instant not
    // later than its own and the search is short.
    size_t pos = timed_.size();
    while (pos > timed_head_ && (timed_[pos - 1].at > t.at ||
                                 (timed_[pos - 1].at == t.at && timed_[pos - 1].id > t.id))) {
        pos--;
    }
    if (pos == timed_.size()) {
        timed_.push_back(t);
    } else {
        timed_.insert(timed_.begin() + static_cast<std::ptrdiff_t>(pos), t);
    }
    quiet_until_ = std::min(quiet_until_, t.at);
    quiet_saved_ = std::min(quiet_saved_, t.at);
}

void Board::demote_deferred()
{
    const Timed t = deferred_;
    deferred_.fn = nullptr;
    insert_timed(t);
}

void Board::run_deferred()
{
    const Timed t = deferred_;
    deferred_.fn = nullptr;
    // The clock may have moved past the instant without stopping: the work sees its own instant.
    const uint64_t now = now_ns_;
    now_ns_ = t.at;
    t.fn(t.context, t.arg);
    now_ns_ = now;
}

void Board::drop_due_now_among(DueNowFn fn, void *context)
{
    bool dropped = false;
    if (due_first_.fn == fn && due_first_.context == context) {
        due_first_.fn = nullptr;
        dropped = true;
    }
    const auto kept = std::remove_if(due_more_.begin(), due_more_.end(), [&](const DueNow &w) {
        return w.fn == fn && w.context == context;
    });
    if (kept != due_more_.end()) {
        due_more_.erase(kept, due_more_.end());
        dropped = true;
    }
    if (dropped && !due_now_waiting() && ready_count_ == 0) {
        quiet_until_ = quiet_saved_;
    }
}

void Board::cancel(EventId id)
{
    const auto slot = static_cast<uint32_t>(id & kEventSlotMask);
    if (id == 0 || slot >= slots_.size() || slots_[slot].id != id) {
        return; // already run, cancelled, or never scheduled
    }
    heap_remove(slots_[slot].heap_pos);
    (void)release_event(slot);
}

Board::EventId Board::reschedule(EventId id, uint64_t at_ns)
{
    settle();
    const auto slot = static_cast<uint32_t>(id & kEventSlotMask);
    if (id == 0 || slot >= slots_.size() || slots_[slot].id != id) {
        return 0;
    }
    EventSlot &e = slots_[slot];
    const EventId moved = (next_event_seq_++ << kEventSlotBits) | slot;
    const bool later = at_ns >= e.at; // at the same instant the new id orders after the old one
    e.at = at_ns;
    e.id = moved;
    if (later) {
        heap_sift_down(e.heap_pos);
    } else {
        heap_sift_up(e.heap_pos);
    }
    quiet_until_ = std::min(quiet_until_, at_ns);
    quiet_saved_ = std::min(quiet_saved_, at_ns);
    return moved;
}

std::function<void()> Board::release_event(uint32_t slot)
{
    EventSlot &e = slots_[slot];
    std::function<void()> fn = std::move(e.fn);
    e.fn = nullptr;
    e.id = 0;
    free_slots_.push_back(slot);
    return fn;
}

void Board::heap_sift_up(uint32_t pos)
{
    const uint32_t slot = queue_[pos];
    while (pos > 0) {
        const uint32_t parent = (pos - 1) / 2;
        if (!event_before(slot, queue_[parent])) {
            break;
        }
        heap_place(pos, queue_[parent]);
        pos = parent;
    }
    heap_place(pos, slot);
}

void Board::heap_sift_down(uint32_t pos)
{
    const uint32_t slot = queue_[pos];
    const auto n = static_cast<uint32_t>(queue_.size());
    for (;;) {
        uint32_t child = 2 * pos + 1;
        if (child >= n) {
            break;
        }
        if (child + 1 < n && event_before(queue_[child + 1], queue_[child])) {
            child++;
        }
        if (!event_before(queue_[child], slot)) {
            break;
        }
        heap_place(pos, queue_[child]);
        pos = child;
    }
    heap_place(pos, slot);
}

void Board::heap_remove(uint32_t pos)
{
    const uint32_t last = queue_.back();
    queue_.pop_back();
    if (pos == queue_.size()) {
        return; // it was the last entry
    }
    heap_place(pos, last);
    if (pos > 0 && event_before(last, queue_[(pos - 1) / 2])) {
        heap_sift_up(pos);
    } else {
        heap_sift_down(pos);
    }
}

inline uint64_t Board::next_event_ns() const
{
    if (due_now_waiting()) {
        return now_ns_;
    }
    uint64_t next = queue_.empty() ? UINT64_MAX : slots_[queue_.front()].at;
    if (timed_head_ < timed_.size()) {
        next = std::min(next, timed_[timed_head_].at);
    }
    if (deferred_.fn != nullptr) {
        next = std::min(next, deferred_.at); // where the clock stops anyway, it runs
    }
    next = std::min(next, spi2_.in_flight_end()); // the same for SPI2's frame in flight
    return next == UINT64_MAX ? next : std::max(next, now_ns_);
}

void Board::run_due_events()
{
    struct Running {
        int &depth;
        explicit Running(int &d) : depth(d) { depth++; }
        ~Running() { depth--; }
    } running{running_events_};
    // Work posted while this runs is appended and runs in this pass too: into the first slot
    // while the vector is empty (the loop comes back for it), else into the vector.
    while (due_now_waiting()) {
        if (due_first_.fn != nullptr) {
            const DueNow work = due_first_;
            due_first_.fn = nullptr;
            work.fn(work.context);
        }
        for (size_t i = 0; i < due_more_.size(); i++) {
            const DueNow work = due_more_[i];
            work.fn(work.context);
        }
        due_more_.clear();
    }
    for (;;) {
        const bool queued = !queue_.empty() && slots_[queue_.front()].at <= now_ns_;
        // SPI2's frame in flight goes before everything due at or after its end: nothing that
        // was waiting when it was written falls due up to then (Board::post_due_now_if_clear).
        const uint64_t flight = spi2_.in_flight_end();
        if (flight <= now_ns_ && (!queued || flight <= slots_[queue_.front()].at) &&
            (!timed_due() || flight <= timed_[timed_head_].at) &&
            (deferred_.fn == nullptr || flight <= deferred_.at)) {
            deliver_in_flight();
            continue;
        }
        if (deferred_.fn != nullptr && deferred_.at <= now_ns_) {
            const Timed &d = deferred_;
            const auto before = [&d](uint64_t at, EventId id) {
                return d.at < at || (d.at == at && d.id < id);
            };
            const bool first =
                (!queued || before(slots_[queue_.front()].at, slots_[queue_.front()].id)) &&
                (!timed_due() || before(timed_[timed_head_].at, timed_[timed_head_].id));
            if (first) {
                run_deferred();
                continue;
            }
        }
        if (timed_due()) {
            const Timed t = timed_[timed_head_];
            bool first = !queued;
            if (queued) {
                const EventSlot &e = slots_[queue_.front()];
                first = t.at < e.at || (t.at == e.at && t.id < e.id);
            }
            if (first) {
                timed_head_++;
                t.fn(t.context, t.arg);
                continue;
            }
        } else if (!queued) {
            return;
        }
        const uint32_t slot = queue_.front();
        heap_remove(0);
        const std::function<void()> fn = release_event(slot);
        fn();
    }
}

inline void Board::step_to(uint64_t t)
{
    if (t <= now_ns_) {
        return;
    }
    if (t > stuck_deadline_) {
        stuck_deadline_ = UINT64_MAX;
        halt("firmware fault: the firmware did not return to its loop (still busy at " +
             std::to_string(t / kNsPerSecond) + " s)");
    }
    if (systick_on_ && t >= next_systick_ns_) {
        const uint64_t n = (t - next_systick_ns_) / kNsPerMs + 1;
        next_systick_ns_ += n * kNsPerMs;
        if (systick_takeable()) {
            // Taken at once, so the firmware cannot tell n entries from one that counts n.
            systick_batch_ += n;
        } else if (!pending_[kSysTick]) {
            // Blocked: the milliseconds collapse into the one pending bit.
            systick_batch_ = 1;
        }
        set_pending_vec(kSysTick, true);
    }
    now_ns_ = t;
    clock_moved();
}

void Board::refresh_quiet_until()
{
    if (ready_count_ != 0) {
        quiet_until_ = quiet_saved_ = 0;
        return;
    }
    uint64_t q = queue_.empty() ? UINT64_MAX : slots_[queue_.front()].at;
    if (timed_head_ < timed_.size()) {
        q = std::min(q, timed_[timed_head_].at);
    }
    if (systick_on_) {
        q = std::min(q, next_systick_ns_);
    }
    if (stuck_deadline_ != UINT64_MAX) {
        q = std::min(q, stuck_deadline_ + 1);
    }
    // Work beyond the first slot keeps the bound at 0 when the first is withdrawn.
    quiet_saved_ = due_more_.empty() ? q : 0;
    quiet_until_ = due_now_waiting() ? 0 : q;
}

void Board::charge_through(uint64_t ns)
{
    uint64_t remaining = ns;
    for (;;) {
        const uint64_t next = next_event_ns();
        if (next - now_ns_ > remaining) {
            step_to(now_ns_ + remaining);
            if (ready_count_ != 0) {
                take_interrupts();
            }
            refresh_quiet_until();
            return;
        }
        remaining -= next - now_ns_;
        step_to(next);
        run_due_events();
        if (ready_count_ != 0) {
            take_interrupts();
        }
    }
}

uint64_t Board::cycles_ns(uint64_t cycles, uint32_t core_hz)
{
    const uint64_t hz = core_hz != 0 ? core_hz : kHsiHz;
    return (cycles * kNsPerSecond + hz - 1) / hz;
}

void Board::fill_cycle_memo()
{
    cycle_memo_hz_ = SystemCoreClock;
    for (uint64_t c = 0; c < kCycleMemo; c++) {
        cycle_ns_[c] = cycles_ns(c, cycle_memo_hz_);
    }
}

void Board::charge_cycles_worked_out(uint64_t cycles)
{
    if (SystemCoreClock != cycle_memo_hz_) {
        fill_cycle_memo(); // the core clock has changed since the last charge
    }
    charge(cycles < kCycleMemo ? cycle_ns_[cycles] : cycles_ns(cycles, SystemCoreClock));
}

void Board::wait_until(uint64_t t, uint64_t *stood)
{
    while (now_ns_ < t) {
        const uint64_t next = next_event_ns();
        const uint64_t from = now_ns_;
        if (next > t) {
            step_to(t);
            if (stood != nullptr) {
                *stood += now_ns_ - from;
            }
            take_interrupts();
            return;
        }
        step_to(next);
        if (stood != nullptr) {
            *stood += now_ns_ - from;
        }
        run_due_events();
        take_interrupts();
    }
}

// --- NVIC ----------------------------------------------------------------------------------------

void Board::refresh_levels()
{
    // PRIGROUP g leaves bits [7:g+1] of the priority byte for pre-emption; 4 bits are implemented.
    const uint32_t shift = grouping_ > 3 ? grouping_ - 3 : 0;
    for (uint32_t p = 0; p < prio_level_.size(); p++) {
        prio_level_[p] = p >> shift;
    }
}

inline uint32_t Board::exec_level() const
{
    if (primask_ != 0) {
        return 0;
    }
    return active_min_prio_ == 256 ? 256 : level(active_min_prio_);
}

uint32_t Board::execution_priority() const
{
    return primask_ != 0 ? 0 : active_min_prio_;
}

void Board::set_pending_vec(int v, bool on)
{
    if (pending_[v] == on) {
        return;
    }
    pending_[v] = on;
    if (enabled_[v]) {
        mark_ready(v, on);
    }
}

void Board::set_enabled_vec(int v, bool on)
{
    if (enabled_[v] == on) {
        return;
    }
    enabled_[v] = on;
    if (pending_[v]) {
        mark_ready(v, on);
    }
}

void Board::mark_ready(int v, bool on)
{
    const uint64_t bit = uint64_t{1} << (v % 64);
    if (on) {
        ready_[v / 64] |= bit;
        if (ready_count_++ == 0) {
            still_calls_ += kReadyOffset;
        }
        quiet_until_ = quiet_saved_ = 0; // charges go the long way, which takes the interrupt
    } else {
        ready_[v / 64] &= ~bit;
        ready_count_--;
        if (ready_count_ == 0) {
            still_calls_ -= kReadyOffset;
        }
    }
}

void Board::take_interrupts()
{
    while (ready_count_ != 0) {
        // The most urgent pre-emption level wins, then the lower priority value, then the lower
        // vector number.
        int best = -1;
        uint32_t best_level = 0;
        for (int w = 0; w < kReadyWords; w++) {
            for (uint64_t bits = ready_[w]; bits != 0; bits &= bits - 1) {
                const int v = w * 64 + __builtin_ctzll(bits);
                const uint32_t l = level(prio_[v]);
                if (best < 0 || l < best_level || (l == best_level && prio_[v] < prio_[best])) {
                    best = v;
                    best_level = l;
                }
            }
        }
        if (best < 0 || best_level >= exec_level()) {
            return;
        }
        set_pending_vec(best, false);
        enter_handler(best);
    }
}

template <IRQn_Type Irq> void Board::take_at_thread()
{
    constexpr int v = vec(Irq);
    const detail::Handler handler = handlers_[static_cast<size_t>(v)];
    if (handler == nullptr || interrupt_observer_) {
        raise_and_take(Irq); // the halt at the default handler, or the observer's call
        return;
    }
    // From thread level the return's state is known without keeping it: no handler on the stack
    // and no active priority. The tick credit is left alone: only a SysTick entry changes it, and
    // that entry's own return puts it back (at thread level it is always 1).
    struct Return {
        Board &b;
        ~Return()
        {
            b.active_[v] = false;
            b.active_depth_ = 0;
            b.active_min_prio_ = 256;
        }
    };
    active_[v] = true;
    active_depth_ = 1;
    active_min_prio_ = prio_[v];
    entries_[v]++;
    nop_streak_ = 0;
    {
        const Return r{*this};
        handler();
    }
    if (ready_count_ != 0) {
        take_interrupts(); // what the handler left pending
    }
}
template void Board::take_at_thread<SPI2_IRQn>(); // SPI2's transmit request

void Board::raise_and_take(IRQn_Type irq)
{
    const int v = vec(irq);
    // Nothing else ready (so neither is this one: while enabled it is not pending either), and it
    // wins against the current level.
    if (ready_count_ == 0 && enabled_[v] && primask_ == 0 &&
        (active_min_prio_ == 256 || level(prio_[v]) < level(active_min_prio_))) {
        // The only candidate, and it wins: take_interrupts() would enter it straight away (its
        // pending bit, clear already, cleared on entry) and then take what the handler left
        // pending.
        enter_handler(v);
        if (ready_count_ != 0) {
            take_interrupts();
        }
        return;
    }
    set_pending_vec(v, true);
    take_interrupts();
}

void Board::enter_handler(int v)
{
    const detail::Handler handler = handlers_[static_cast<size_t>(v)];
    if (handler == nullptr) {
        halt_unhandled(v);
    }
    // What the return restores, in a guard object: kept on the stack across the handler, which
    // measured faster on the host than keeping it in saved registers (and than the entry inline
    // in the raising call), though it is a few more instructions.
    struct Frame {
        Board &b;
        int v;
        uint64_t credit;
        uint32_t min_before;
        ~Frame() { b.leave_handler(v, credit, min_before); }
    } frame{*this, v, tick_credit_, active_min_prio_};
    active_[v] = true;
    active_depth_++;
    active_min_prio_ = std::min(active_min_prio_, prio_[v]);
    entries_[v]++;
    if (v == kSysTick) {
        tick_credit_ = std::max<uint64_t>(systick_batch_, 1);
        systick_batch_ = 0;
        systick_entries_++;
    }
    nop_streak_ = 0;
    if (interrupt_observer_) {
        observe_entry(v);
    }
    handler();
}

void Board::halt_unhandled(int v)
{
    halt("unhandled interrupt " + detail::vector_name(v) + " (Default_Handler)");
}

void Board::observe_entry(int v)
{
    interrupt_observer_(static_cast<IRQn_Type>(v - 16), active_depth_);
}

void Board::set_pending(IRQn_Type irq)
{
    set_pending_vec(vec(irq), true);
}
bool Board::is_pending(IRQn_Type irq) const
{
    return pending_[vec(irq)];
}
bool Board::is_enabled(IRQn_Type irq) const
{
    return enabled_[vec(irq)];
}
bool Board::is_active(IRQn_Type irq) const
{
    return active_[vec(irq)];
}
uint32_t Board::priority(IRQn_Type irq) const
{
    return prio_[vec(irq)];
}
uint32_t Board::priority_grouping() const
{
    return grouping_;
}
uint32_t Board::primask() const
{
    return primask_;
}

void Board::nvic_set_priority(IRQn_Type irq, uint32_t priority)
{
    // NMI and HardFault have fixed priorities.
    if (irq <= HardFault_IRQn || vec(irq) >= kVectors) {
        return;
    }
    prio_[vec(irq)] = priority & 0xFu;
}

void Board::nvic_enable(IRQn_Type irq, bool on)
{
    if (irq < 0 || vec(irq) >= kVectors) {
        return; // system exceptions have no NVIC enable bit
    }
    set_enabled_vec(vec(irq), on);
}

void Board::set_priority_grouping(uint32_t group)
{
    grouping_ = group & 0x7u;
    refresh_levels();
}

void Board::set_primask(uint32_t value)
{
    primask_ = value & 1u;
    if (primask_ == 0) {
        take_interrupts();
    }
}

void Board::nop()
{
    if (ready_count_ != 0) {
        take_interrupts();
    }
    if (!nop_streak_holds()) {
        nop_streak_ = 0; // another platform call came since the last __NOP
    }
    nop_streak_++;
    if (primask_ != 0 && nop_streak_ >= kErrorHandlerNops) {
        halt_in_error_handler();
    }
    if (nop_streak_ >= kRunawayNops) {
        halt("firmware fault: spinning on __NOP with no other call; called from " +
             detail::caller_below({"sim::Board::nop", "__NOP"}));
    }
    charge_cycles(1);
    nop_end_ns_ = now_ns_;
    nop_end_calls_ = still_calls_;
}

// --- SysTick and the HAL tick --------------------------------------------------------------------

void Board::start_systick()
{
    systick_on_ = true;
    set_enabled_vec(kSysTick, true);
    next_systick_ns_ = now_ns_ + kNsPerMs;
    refresh_quiet_until();
}

bool Board::systick_takeable() const
{
    return systick_on_ && level(prio_[kSysTick]) < exec_level();
}

uint32_t Board::get_tick()
{
    enter();
    charge_cycles(10);
    if (systick_takeable()) {
        frozen_watch_ = false;
        return tick_;
    }
    const size_t depth = active_depth_ * 2 + primask_;
    if (!frozen_watch_ || frozen_tick_ != tick_ || frozen_depth_ != depth) {
        frozen_watch_ = true;
        frozen_since_ = now_ns_;
        frozen_tick_ = tick_;
        frozen_depth_ = depth;
    } else if (now_ns_ - frozen_since_ > kFrozenTickLimitNs) {
        halt(systick_on_ ? "firmware fault: waiting on the tick inside a handler that blocks it"
                         : "firmware fault: waiting on the tick before it runs");
    }
    return tick_;
}

void Board::inc_tick()
{
    enter();
    tick_ += static_cast<uint32_t>(tick_credit_);
    tick_credit_ = 1;
}

void Board::delay(uint32_t ms)
{
    enter();
    if (!systick_on_) {
        halt("firmware fault: HAL_Delay while the tick is not running");
    }
    if (!systick_takeable()) {
        halt("firmware fault: HAL_Delay inside a handler that blocks the tick");
    }
    charge_cycles(10);
    const uint32_t start = tick_;
    // The HAL waits one tick more, so the wait is never shorter than asked.
    const uint64_t wait = ms < HAL_MAX_DELAY ? uint64_t(ms) + 1 : uint64_t(ms);
    while (uint64_t(uint32_t(tick_ - start)) < wait) {
        if (!systick_takeable()) {
            halt("firmware fault: HAL_Delay inside a handler that blocks the tick");
        }
        const uint32_t before = tick_;
        const uint64_t need = wait - uint32_t(tick_ - start);
        wait_until(next_systick_ns_ + (need - 1) * kNsPerMs);
        if (tick_ == before) {
            halt("firmware fault: HAL_Delay on a tick that does not advance");
        }
    }
    charge_cycles(10);
}

// --- ITM -----------------------------------------------------------------------------------------

void Board::itm_write(char ch)
{
    enter();
    if (!config_.debugger_attached) {
        return; // the stimulus port is disabled: the write is dropped at once
    }
    itm_.put(ch);
    charge(kItmCharNs);
}

void ItmConsole::put(char ch)
{
    text_.push_back(ch);
    bytes_++;
    if (text_.size() > limit_ && text_.size() - limit_ >= std::max<size_t>(limit_, kConsoleSlack)) {
        text_.erase(0, text_.size() - limit_);
    }
    if (sink_) {
        sink_(ch);
    }
}

// --- calendar text -------------------------------------------------------------------------------

std::string Calendar::text() const
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u-%02u-%02u %02u:%02u:%02u", unsigned(year), unsigned(month),
                  unsigned(date), unsigned(hour), unsigned(minute), unsigned(second));
    return buf;
}

} // namespace sim
