// The validated step detector (WRIST_STEPS=validated). It takes the same magnitudes from the ring,
// on the same passes of 30 positions, as the default detector, and counts into the same counters.
//
// Each magnitude goes through a band-pass over the walking band (second-order Butterworth
// high-pass at 0.6 Hz, then low-pass at 3.5 Hz), which removes gravity whatever the watch's
// orientation and the jitter above a running cadence. A maximum of the filtered signal is a step
// candidate when it stands above an adaptive threshold (a share of the recent step heights, never
// below a noise floor); candidates closer together than the minimum spacing (a fixed floor, and
// while walking a share of the walking period) keep only the highest. A new height enters the
// recent heights as at most twice them (or twice the heights whose share is the noise floor, when
// they are lower): one bump of the arm, several times a step's height, must not lift the
// threshold over the weaker steps of the next seconds.
//
// Candidates are not counted one by one: a gate holds them until eight in a row keep a steady
// rhythm (every interval within 40 % of the run's mean interval), or six in a row that span at
// least 5 s at a steadier beat (their longest and shortest intervals within 40 % of the mean of
// one another); then a walk begins, whose steps, the gate's first, count once the walk has passed
// its trial (below). Arm gestures, typing and washing up make maxima too, but rarely eight at a
// steady beat, so they stay uncounted. Eight candidates of a walk at 1 step/s take 7 s, and a slow
// walk seldom keeps its beat that long without a hesitation; six that span 5 s show a beat for
// longer than eight do at 2 steps/s (3.5 s), and fewer candidates must keep it closer.
// While walking, a gap of about two periods is a step too weak to pass the threshold and counts as
// two; a longer gap ends the walk. Such a gap may outlast the longest interval of the gate: a slow
// walk's missed step leaves a gap of two slow periods, up to twice the longest interval.
//
// A walk keeps its beat: an interval within 0.75-1.3 periods (or 1.7-2.4, one step missed) is on
// the beat, any other is off it. Once four of the last eight intervals are off the beat the
// rhythm is lost and the walk ends (the steps counted stay counted). Dressing, washing up and
// other busy arm movement can pass the gate with eight maxima at a passable beat, but they do
// not keep it, where a walk does.
//
// A new walk is on trial for its first 7 s and seven intervals, whichever ends later (at most
// sixteen intervals): its steps, the gate's eight among them, are held until it has kept its beat
// that long, then credited at once. Busy arm movement that passed the gate loses its beat within a
// few intervals (its beat is mostly as quick as a brisk walk's, so 7 s hold ten or more of its
// intervals), or makes an interval too long for a step (over 2.6 periods) yet too short for a
// pause, and its held steps are dropped; a walk that stops during its trial (a pause: no maximum
// for the longest gap) keeps them, once at least one step has followed the gate (eight maxima and
// a pause, as desk work makes them, are no walk) and while fewer than three of its last eight
// intervals are off the beat: a bout that stops one off-beat interval short of losing its beat
// has not shown a beat either.
//
// A walk stumbles now and then: a hesitation, a turn, a few steps too weak or too close. If it
// loses its beat on trial, its held steps are kept aside, and the next walk claims them when its
// gate's run began within the longest interval of that loss (no pause between) at the lost walk's
// beat (mean interval within the rhythm tolerance of its period): it is the same walk going on,
// and the steps count with the new walk's, once it has passed its own trial. Busy arm movement
// that loses its beat rarely finds it again at once; a walk does.
//
// Slow walks, below 0.9 steps/s, make two maxima per step or more in the walking band: the
// structure within a step (the heel's strike, the foot's roll, the arm's turn at the end of its
// swing) lies above 1.5 Hz and stands apart from the step once the step lasts over 1.1 s. Their
// intervals alternate short and long, and no run keeps a beat. So the candidates come from two
// lanes, each with its own threshold, spacing and gate's run: the walking band, and its lower
// part (low-pass at 1.5 Hz on the same high-pass), where a slow step's maxima merge into one. The
// slow lane's gate opens only at a mean interval of 1.1 s or longer, where the walking band's
// beat gives way; whichever lane's gate opens first, the walk follows that lane's candidates
// until it ends, with the trial, the beat and the pause as before. The other lane idles meanwhile
// (it looks for no candidates) and its run starts over once the walk has ended.
//
// The detector's own state is one record in this file (static, within 128 bytes); the ring's
// positions that a pass has consumed hold the pass's filtered values, for the pass's printout.
#include "ADXL345.h"

#include "critical_section.h"

#include <stdio.h>

namespace {

constexpr double STEP_LENGTH_M = 0.762;

// Band-pass at 50 samples per second: bilinear-transform Butterworth sections, Q = 1/sqrt(2).
struct BiquadCoefficients {
    float b0, b1, b2, a1, a2;
};
constexpr BiquadCoefficients HIGH_PASS = {0.948080785f, -1.89616157f, 0.948080785f, -1.89346415f,
                                          0.898858994f}; // 0.6 Hz
constexpr BiquadCoefficients LOW_PASS = {0.0365748358f, 0.0731496717f, 0.0365748358f, -1.39089528f,
                                         0.537194625f}; // 3.5 Hz
constexpr BiquadCoefficients SLOW_LOW_PASS = {0.00782020803f, 0.0156404161f, 0.00782020803f,
                                              -1.73472577f, 0.766006601f}; // 1.5 Hz

// Candidates.
constexpr float NOISE_FLOOR = 0.4f;      // m/s^2: a candidate stands higher than this
constexpr float THRESHOLD_SHARE = 0.35f; // and higher than this share of the recent heights
constexpr float HEIGHT_WEIGHT = 0.2f;    // weight of a new height in the recent heights
constexpr float HEIGHT_CLIP = 2.0f;      // a new height counts at most this many recent heights
// Recent heights whose share is the noise floor: lower ones set no threshold of their own, and a
// new height may always count as twice this, so the recent heights rise again after a pause.
constexpr float HEIGHTS_AT_FLOOR = NOISE_FLOOR / THRESHOLD_SHARE;
constexpr float HEIGHT_DECAY = 1.0f - 1.0f / (3.0f * DATA_RATE); // per sample: 3 s time constant
constexpr float MIN_SPACING = 0.28f * DATA_RATE; // samples: no cadence above 3.5 steps/s
constexpr float SPACING_SHARE = 0.55f;           // while walking, of the walking period

// The rhythm gate and the walk.
constexpr uint8_t GATE_STEPS = 8; // candidates in a steady rhythm before any counts
// A run of this many candidates shows a beat: it opens the gate once it spans GATE_SPAN with its
// longest and shortest intervals within GATE_SPAN_SPREAD of its mean of one another.
constexpr uint8_t BEAT_SHOWN = 6;
constexpr float GATE_SPAN = 5.0f * DATA_RATE; // samples
constexpr float GATE_SPAN_SPREAD = 0.4f;
constexpr float RHYTHM_TOLERANCE = 0.4f;         // of the run's mean interval
constexpr float MAX_INTERVAL = 2.0f * DATA_RATE; // samples: a longer pause breaks any rhythm
constexpr float STEP_SHARE = 1.6f; // while walking, intervals up to this many periods: 1 step
constexpr float MISSED_STEP_SHARE = 2.6f; // up to this: 2 steps (one too weak); beyond: walk ends
constexpr float MAX_MISSED_GAP = 2.0f * MAX_INTERVAL; // samples: and never beyond this
constexpr float PERIOD_WEIGHT = 0.25f; // weight of a new interval in the walking period
constexpr float PERIOD_STRETCH = 1.3f; // a longer interval updates the period as this many periods
// While walking, intervals on the beat, in periods: one step, or two with one too weak to show.
constexpr float BEAT_EARLIEST = 0.75f;
constexpr float BEAT_LATEST = 1.3f;
constexpr float MISSED_BEAT_EARLIEST = 1.7f;
constexpr float MISSED_BEAT_LATEST = 2.4f;
constexpr uint8_t OFF_BEAT_LIMIT = 4; // of the last eight intervals: the walk has lost its rhythm
// A new walk's trial: its held steps count at its first interval that is both its
// TRIAL_INTERVALS-th or later and TRIAL_SPAN or more after the gate, or at its TRIAL_LONGEST-th
// interval (a fast walk) if that comes first.
constexpr uint8_t TRIAL_INTERVALS = 7;
constexpr float TRIAL_SPAN = 7.0f * DATA_RATE; // samples
constexpr uint8_t TRIAL_LONGEST = 16;
// A walk that lost its beat on trial sets aside at most this many held steps for the next walk.
constexpr uint8_t SET_ASIDE_MOST = GATE_STEPS + 2 * TRIAL_LONGEST;

// The lanes: the maxima of the walking band, and of its lower part, each with a gate's run of
// their own. The slow lane's gate opens only at a beat of SLOW_BEAT or slower, below 0.9 steps/s.
enum : uint8_t { QUICK_LANE, SLOW_LANE, LANES };
constexpr BiquadCoefficients LANE_LOW_PASS[LANES] = {LOW_PASS, SLOW_LOW_PASS};
constexpr float SLOW_BEAT = 1.1f * DATA_RATE; // samples: the slow lane's shortest mean interval
constexpr float LANE_SHORTEST_BEAT[LANES] = {0.0f, SLOW_BEAT};

struct Biquad {
    float z1, z2; // transposed direct form II state

    // Inlined, as are detect() and band_pass(): three sections and two lanes per sample, where the
    // calls would add a sixth to the pass on the chip.
    inline __attribute__((always_inline)) float step(const BiquadCoefficients &c, float x)
    {
        const float y = c.b0 * x + z1;
        z1 = c.b1 * x - c.a1 * y + z2;
        z2 = c.b2 * x - c.a2 * y;
        return y;
    }
};

// One lane: its band's low-pass section, its candidates and the gate's run over them.
struct Lane {
    Biquad low_pass;
    float previous[2];     // the last two filtered values, newest first
    float heights;         // recent candidate heights, m/s^2 (0 = none yet)
    float candidate;       // height of the pending candidate
    float run_sum;         // samples spanned by the run's intervals
    uint32_t candidate_at; // sample of the pending candidate
    uint32_t last_at;      // sample of the last accepted candidate
    uint8_t has_candidate; // a candidate waits out the spacing
    uint8_t has_last;      // last_at is valid
    uint8_t run;           // candidates of the current steady run (not the walk's lane)
    uint8_t shortest;      // the run's shortest interval, samples (at most MAX_INTERVAL)
    uint8_t longest;       // the run's longest interval, samples
};

typedef struct {
    Biquad high_pass; // shared by the lanes
    Lane lanes[LANES];
    float period;             // walking period in samples (while walking)
    uint32_t now;             // samples filtered since the start
    uint32_t walk_from;       // sample of the candidate that opened the gate
    uint8_t walking;          // a lane's gate has opened: its steps count as they come
    uint8_t walk_lane;        // the lane the walk follows
    uint8_t off_beats;        // the walk's last eight intervals, newest in bit 0: 1 = off the beat
    uint8_t trial;            // intervals the new walk may still be on trial (0 = its steps count)
    uint8_t held;             // steps of the walk on trial, counted once it has kept its beat
    uint8_t set_aside;        // held steps of the last walk that lost its beat on trial
    uint8_t set_aside_period; // that walk's period, samples
    uint32_t lost_at;         // sample where it lost its beat
} StepDetector;

static_assert(sizeof(StepDetector) <= 128, "the detector's state fits in 128 bytes");
static_assert(MAX_INTERVAL <= 255.0f, "a run's interval fits in a byte");
static_assert(GATE_STEPS + 2 * TRIAL_LONGEST + SET_ASIDE_MOST <= 255,
              "a trial's held steps and the steps set aside fit in a byte");

StepDetector detector;

// The clock tick zeroes both counters from the RTC alarm interrupt; masking keeps a reset from
// landing between the read and the write of an increment.
void count_step(ADXL345 *dev)
{
    {
        CriticalSection masked;
        dev->step_number = dev->step_number + 1;
        dev->hourly_step_number = static_cast<uint16_t>(dev->hourly_step_number + 1);
    }
    dev->distance = static_cast<float>(static_cast<double>(dev->distance) + STEP_LENGTH_M);
}

// A step of the walk: counted, or held while the walk is on trial.
void walk_step(ADXL345 *dev, StepDetector *d)
{
    if (d->trial != 0) {
        d->held = static_cast<uint8_t>(d->held + 1);
    } else {
        count_step(dev);
    }
}

void credit_held(ADXL345 *dev, StepDetector *d)
{
    for (; d->held != 0; d->held = static_cast<uint8_t>(d->held - 1)) {
        count_step(dev);
    }
    d->trial = 0;
}

void start_run(Lane *l, uint8_t run)
{
    l->run = run;
    l->run_sum = 0.0f;
}

// Ends the walk and any trial; its lane's run starts over. Steps still held are dropped, or, when
// the walk lost its beat (the run starts over from the candidate that lost it), set aside for a
// walk that goes on at once at the same beat.
void end_walk(StepDetector *d, uint8_t run)
{
    if (run != 0 && d->trial != 0) {
        d->set_aside = d->held < SET_ASIDE_MOST ? d->held : SET_ASIDE_MOST;
        d->set_aside_period = static_cast<uint8_t>(d->period < 255.0f ? d->period : 255.0f);
        d->lost_at = d->now;
    }
    d->walking = 0;
    d->trial = 0;
    d->held = 0;
    start_run(&d->lanes[d->walk_lane], run);
}

uint8_t bits_set(uint8_t bits)
{
    uint8_t count = 0;
    for (; bits != 0; bits = static_cast<uint8_t>(bits & (bits - 1))) {
        count++;
    }
    return count;
}

// The walk stops at a pause: the steps it held count if a step followed the gate and the walk
// was not about to lose its beat (one off-beat interval short of it).
void end_walk_at_pause(ADXL345 *dev, StepDetector *d)
{
    if (d->trial < TRIAL_LONGEST && bits_set(d->off_beats) < OFF_BEAT_LIMIT - 1) {
        credit_held(dev, d);
    }
    end_walk(d, 0);
}

bool follows(const StepDetector *d, uint8_t lane)
{
    return d->walking != 0 && d->walk_lane == lane;
}

// A fresh detector whose high-pass section has settled on `first`, the first magnitude: gravity
// then passes without the transient that would otherwise look like a large first step.
void reset_detector(StepDetector *d, float first)
{
    *d = StepDetector{};
    d->high_pass.z1 = -HIGH_PASS.b0 * first;
    d->high_pass.z2 = HIGH_PASS.b2 * first;
}

// While walking, the longest gap to the next step before the walk ends: a missed step's gap of
// about two walking periods, at least the longest interval and at most twice it.
float longest_gap(const StepDetector *d)
{
    const float missed = MISSED_STEP_SHARE * d->period;
    if (missed < MAX_INTERVAL) {
        return MAX_INTERVAL;
    }
    return missed < MAX_MISSED_GAP ? missed : MAX_MISSED_GAP;
}

float spacing(const StepDetector *d, uint8_t lane)
{
    const float walking_spacing = SPACING_SHARE * d->period;
    return (follows(d, lane) && walking_spacing > MIN_SPACING) ? walking_spacing : MIN_SPACING;
}

bool on_beat(float interval, float period)
{
    return (interval >= BEAT_EARLIEST * period && interval <= BEAT_LATEST * period) ||
           (interval >= MISSED_BEAT_EARLIEST * period && interval <= MISSED_BEAT_LATEST * period);
}

// A candidate of `lane` that outlived the spacing: an accepted maximum at sample `at`.
void accept(ADXL345 *dev, StepDetector *d, uint8_t lane, uint32_t at)
{
    Lane *l = &d->lanes[lane];
    if (l->has_last == 0) {
        l->has_last = 1;
        l->last_at = at;
        start_run(l, 1);
        return;
    }
    const float interval = static_cast<float>(at - l->last_at);
    l->last_at = at;

    if (follows(d, lane)) {
        d->off_beats =
            static_cast<uint8_t>((d->off_beats << 1) | (on_beat(interval, d->period) ? 0u : 1u));
        if (bits_set(d->off_beats) >= OFF_BEAT_LIMIT) {
            end_walk(d, 1);
            return;
        }
        if (interval <= STEP_SHARE * d->period) {
            walk_step(dev, d);
            const float stretched = PERIOD_STRETCH * d->period;
            const float sample = interval < stretched ? interval : stretched;
            d->period = d->period + PERIOD_WEIGHT * (sample - d->period);
        } else if (interval <= MISSED_STEP_SHARE * d->period && interval <= MAX_MISSED_GAP) {
            walk_step(dev, d);
            walk_step(dev, d);
        } else {
            // Too long for a step, too short for a pause: the walk ends, and a walk on trial has
            // not kept its beat and drops its held steps.
            end_walk(d, 1);
            return;
        }
        if (d->trial != 0) {
            d->trial = static_cast<uint8_t>(d->trial - 1);
            if (d->trial == 0 || (TRIAL_LONGEST - d->trial >= TRIAL_INTERVALS &&
                                  static_cast<float>(at - d->walk_from) >= TRIAL_SPAN)) {
                credit_held(dev, d);
            }
        }
        return;
    }

    if (interval > MAX_INTERVAL) {
        start_run(l, 1);
        return;
    }
    bool steady = false;
    if (l->run >= 2) {
        const float mean = l->run_sum / static_cast<float>(l->run - 1);
        const float deviation = interval > mean ? interval - mean : mean - interval;
        steady = deviation <= RHYTHM_TOLERANCE * mean;
    }
    const uint8_t samples = static_cast<uint8_t>(interval);
    if (steady) {
        l->run = static_cast<uint8_t>(l->run + 1);
        l->run_sum = l->run_sum + interval;
        l->shortest = samples < l->shortest ? samples : l->shortest;
        l->longest = samples > l->longest ? samples : l->longest;
    } else {
        l->run = 2;
        l->run_sum = interval;
        l->shortest = samples;
        l->longest = samples;
    }
    if (d->walking != 0) {
        return; // the other lane's walk: this lane's run waits for its end
    }
    const float mean = l->run_sum / static_cast<float>(l->run - 1);
    const bool slow_beat = l->run >= BEAT_SHOWN && l->run_sum >= GATE_SPAN &&
                           static_cast<float>(l->longest - l->shortest) <= GATE_SPAN_SPREAD * mean;
    if ((l->run >= GATE_STEPS || slow_beat) && mean >= LANE_SHORTEST_BEAT[lane]) {
        d->walking = 1;
        d->walk_lane = lane;
        d->trial = TRIAL_LONGEST;
        d->walk_from = at;
        d->held = l->run;
        d->off_beats = 0;
        d->period = mean;
        // The walk that lost its beat just before goes on: its steps join this walk's trial.
        const float since_lost = static_cast<float>(at - d->lost_at);
        const float lost_period = static_cast<float>(d->set_aside_period);
        const float drift = mean > lost_period ? mean - lost_period : lost_period - mean;
        if (d->set_aside != 0 && since_lost <= l->run_sum + MAX_INTERVAL &&
            drift <= RHYTHM_TOLERANCE * lost_period) {
            d->held = static_cast<uint8_t>(d->held + d->set_aside);
        }
        d->set_aside = 0;
    }
}

void take_candidate(ADXL345 *dev, StepDetector *d, uint8_t lane)
{
    Lane *l = &d->lanes[lane];
    accept(dev, d, lane, l->candidate_at);
    if (l->heights == 0.0f) {
        l->heights = l->candidate;
    } else {
        const float clip =
            HEIGHT_CLIP * (l->heights > HEIGHTS_AT_FLOOR ? l->heights : HEIGHTS_AT_FLOOR);
        const float height = l->candidate < clip ? l->candidate : clip;
        l->heights = l->heights + HEIGHT_WEIGHT * (height - l->heights);
    }
    l->has_candidate = 0;
}

// One filtered value of `lane` at the detector's sample `now`: the maximum it completes, the
// spacing of the pending candidate, the end of a walk that stopped.
inline __attribute__((always_inline)) void detect(ADXL345 *dev, StepDetector *d, uint8_t lane,
                                                  float value)
{
    Lane *l = &d->lanes[lane];
    const float peak = l->previous[0];
    if (peak > l->previous[1] && peak >= value) {
        const float share = THRESHOLD_SHARE * l->heights;
        const float threshold = share > NOISE_FLOOR ? share : NOISE_FLOOR;
        if (peak > threshold) {
            const uint32_t at = d->now - 1;
            if (l->has_candidate != 0 &&
                static_cast<float>(at - l->candidate_at) < spacing(d, lane)) {
                if (peak > l->candidate) {
                    l->candidate = peak;
                    l->candidate_at = at;
                }
            } else {
                if (l->has_candidate != 0) {
                    take_candidate(dev, d, lane);
                }
                l->has_candidate = 1;
                l->candidate = peak;
                l->candidate_at = at;
            }
        }
    }
    if (l->has_candidate != 0) {
        const float age = static_cast<float>(d->now - l->candidate_at);
        if (age > spacing(d, lane)) { // the spacing is never below MIN_SPACING
            take_candidate(dev, d, lane);
        }
    }
    if (follows(d, lane) && l->has_last != 0 &&
        static_cast<float>(d->now - l->last_at) > longest_gap(d)) {
        end_walk_at_pause(dev, d);
    }
    l->heights = l->heights * HEIGHT_DECAY;
    l->previous[1] = l->previous[0];
    l->previous[0] = value;
}

// While the walk follows the other lane, this one looks for no candidates (half the work for the
// length of a walk); its run starts over once the walk has ended.
void idle(Lane *l, float value)
{
    l->has_candidate = 0;
    l->has_last = 0;
    l->heights = l->heights * HEIGHT_DECAY;
    l->previous[1] = l->previous[0];
    l->previous[0] = value;
}

// One magnitude through the band-pass: the walking band's value, and the slow lane's in `slow`.
inline __attribute__((always_inline)) float band_pass(StepDetector *d, float magnitude, float *slow)
{
    const float high = d->high_pass.step(HIGH_PASS, magnitude);
    *slow = d->lanes[SLOW_LANE].low_pass.step(LANE_LOW_PASS[SLOW_LANE], high);
    return d->lanes[QUICK_LANE].low_pass.step(LANE_LOW_PASS[QUICK_LANE], high);
}

inline uint8_t ring(int position)
{
    return static_cast<uint8_t>(position % NUMBER_OF_SAMPLES);
}

} // namespace

const char *ADXL345_DetectorName(void)
{
    return "validated";
}

// Filters the pass's 30 magnitudes in place (the slow lane's values are not kept).
uint8_t ADXL345_SmoothData(ADXL345 *dev)
{
    for (int i = 0; i < PEAK_DETECT_WINDOW; i++) {
        float &m = dev->mags[ring(dev->read_index + i)];
        float slow;
        m = band_pass(&detector, m, &slow);
    }
    return 1;
}

void ADXL345_HandlePrint(ADXL345 *dev, UART_HandleTypeDef huart2, uint8_t mode)
{
    (void)huart2;
    if (mode == 0) {
        return;
    }
    for (int i = 0; i < PEAK_DETECT_WINDOW; i++) {
        printf("%4.2f\r\n", static_cast<double>(dev->mags[ring(dev->read_index + i)]));
    }
}

uint8_t ADXL345_ProcessData(ADXL345 *dev, UART_HandleTypeDef huart2, uint8_t mode)
{
    // The driver's start-up marks the record fresh; the detector starts over with it.
    if (dev->init != 0) {
        reset_detector(&detector, dev->mags[dev->read_index]);
        dev->init = 0;
    }
    uint8_t p = dev->read_index;
    for (int i = 0; i < PEAK_DETECT_WINDOW; i++, p = ring(p + 1)) {
        float slow;
        dev->mags[p] = band_pass(&detector, dev->mags[p], &slow);
        dev->peaks[p] = 0;
        dev->widths[p] = 0;
        detector.now = detector.now + 1;
        if (detector.walking == 0 || detector.walk_lane == QUICK_LANE) {
            detect(dev, &detector, QUICK_LANE, dev->mags[p]);
        } else {
            idle(&detector.lanes[QUICK_LANE], dev->mags[p]);
        }
        if (detector.walking == 0 || detector.walk_lane == SLOW_LANE) {
            detect(dev, &detector, SLOW_LANE, slow);
        } else {
            idle(&detector.lanes[SLOW_LANE], slow);
        }
    }

    ADXL345_HandlePrint(dev, huart2, mode);

    dev->read_index = ring(dev->read_index + PEAK_DETECT_WINDOW);
    dev->length = static_cast<uint8_t>(dev->length - PEAK_DETECT_WINDOW);
    return 1;
}
