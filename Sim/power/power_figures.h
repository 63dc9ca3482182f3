// The supply currents of the board's parts by state, each with the figure's source and its
// conditions. Tags: [DS] the maker's datasheet; [2nd] a secondary source (vendor page, another
// maker's manual, a user's measurement); [EST] an estimate, with its reasoning. Where a figure
// was measured on another supply than the watch's 3.3 V rail, the comment says so. The whole
// table, with links to the copies read, is in docs/power.md.
#pragma once

#include <array>
#include <cstdint>

namespace sim::power {

// --- STM32F303CC --------------------------------------------------------------------------------
// ST DS9118 Rev 14, Table 30 (p.64): run and sleep from flash, HSI/2 x PLL, VDD = 3.6 V, 25 C,
// typical; "all peripherals disabled". The regulator makes run current nearly independent of VDD
// (Table 30 at 3.6 V and Table 35 at 3.3 V agree within 0.2 %).
struct CoreFigure {
    uint32_t hz;
    double run_ma;   // run, every peripheral clock off
    double sleep_ma; // sleep (WFI), every peripheral clock off
};
constexpr std::array<CoreFigure, 4> kCoreFigures{{
    // HSI 8 MHz, PLL off: run [DS] Table 30, 3.5 mA. Sleep: not in the rows read; [EST] the
    // 64 MHz sleep/run ratio (5.7 / 24.5) applied to 3.5 mA.
    {8'000'000, 3.5, 0.81},
    // HSI 48 MHz: run [DS] Table 30, 18.9 mA; sleep [EST] the same ratio.
    {48'000'000, 18.9, 4.40},
    // HSI/2 x 16 = 64 MHz: run 24.5 mA, sleep 5.7 mA [DS] Table 30 (run and Sleep rows).
    {64'000'000, 24.5, 5.7},
    // HSE bypass 72 MHz: run 27.8 mA, sleep 6.6 mA [DS] Table 30 (HSE rows; the board has no
    // HSE, so the firmware cannot select it: here for a clock set above 64 MHz).
    {72'000'000, 27.8, 6.6},
}};
// IDDA, the analog supply, in run at 64 MHz: 210.9 uA [DS] Table 35 (HSE 8 MHz + PLL, VDDA
// monitoring on); taken for every clock with the PLL on. HSI oscillator 80 uA [DS] Table 44
// otherwise.
constexpr double kIddaPllMa = 0.2109;
constexpr double kIddaHsiMa = 0.080;
// LSI, which clocks the RTC: 0.75 uA [DS] Table 45; the RTC itself runs in the backup domain,
// 0.80 uA with LSE [DS] Table 34 (taken as the RTC's share with LSI too, [EST]).
constexpr double kLsiRtcMa = 0.00075 + 0.00080;

// Peripheral currents, [DS] Table 38 (p.72), typical uA per MHz of the peripheral's bus clock
// ([EST]: the extraction read does not restate which clock; we take the bus the peripheral sits
// on). BusMatrix counts whenever a bus master is on; each APB bridge whenever one of its
// peripherals is clocked.
enum class Bus { ahb, apb1, apb2 };
struct PeripheralFigure {
    uint32_t gate; // RCC_GATE_* word of the peripheral's clock
    Bus bus;
    double ua_per_mhz;
};
constexpr double kBusMatrixUaPerMhz = 12.6;
constexpr double kApb1BridgeUaPerMhz = 6.1;
constexpr double kApb2BridgeUaPerMhz = 3.6;

// --- ADXL345 ------------------------------------------------------------------------------------
// ADI ADXL345 Rev. E, Table 7 (normal power) and Table 8 (LOW_POWER = 1), p.14: IDD by output
// data rate at VS = 2.5 V, 25 C. The watch's rail is 3.3 V, where the datasheet gives current only
// as a curve (Fig. 33): [EST] +17 % (105 uA at 50 Hz against 90 uA), the middle of the +15-25 %
// that curve shows.
struct AccelFigure {
    double hz;
    double normal_ua, low_power_ua; // low power: below 12.5 Hz the chip runs as in normal power
};
constexpr std::array<AccelFigure, 12> kAccelFigures{{
    {0.78, 23, 23},
    {1.56, 34, 34},
    {3.13, 40, 40},
    {6.25, 45, 45},
    {12.5, 50, 34},
    {25, 60, 40},
    {50, 90, 45},
    {100, 140, 50},
    {200, 140, 60},
    {400, 140, 90},
    {800, 140, 140},
    {1600, 90, 90},
}};
constexpr double kAccelRailScale = 1.17;   // 2.5 V -> 3.3 V, [EST] above
constexpr double kAccelStandbyMa = 0.0001; // 0.1 uA [DS] p.1

// --- MAX30100 -----------------------------------------------------------------------------------
// Maxim MAX30100 19-7065 Rev 0. Conditions of the electrical table: VDD = 1.8 V, LED supply
// 3.3 V, 25 C.
// VDD in heart-rate mode: 608 uA at 50 sps / 200 us, 617 at 100 / 200, 740 at 100 / 1600 [DS]
// Table 12; SpO2 mode: 628 uA at 50 / 200, 942 at 100 / 1600 [DS] Table 10. Between the rows we
// interpolate linearly in pulse width x rate (the duty), [EST].
constexpr double kPulseVddHrBaseMa = 0.608, kPulseVddHrPerDuty = (0.740 - 0.617) / (0.16 - 0.02);
constexpr double kPulseVddSpo2BaseMa = 0.628;
constexpr double kPulseVddSpo2PerDuty = (0.942 - 0.628) / (0.16 - 0.01);
// Shutdown 0.7 uA [DS] p.2; with no measurement mode selected the chip's logic is up: [EST] the
// shutdown figure plus nothing, since no conversion runs.
constexpr double kPulseShutdownMa = 0.0007;
// Average LED current: 0.256 mA in heart-rate mode at 50 sps / 200 us (IR only) [DS] Table 13,
// 0.667 mA in SpO2 mode (both LEDs) [DS] Table 11, both with the LED code 0x3 (11.0 mA). We scale
// them by the programmed current over 11.0 mA and by the duty (rate x pulse width) over 50 sps x
// 200 us: the tables' other rows follow that within 10 %. (The naive product current x duty is
// 2.3-3x smaller than the measured tables, so the tables are used, not the product.)
constexpr double kLedHrMa = 0.256, kLedSpo2Ma = 0.667, kLedTableCodeMa = 11.0;
constexpr double kLedTableDuty = 50 * 200e-6;
// LED current by code 0x0..0xF [DS] Table 6 (typical).
constexpr std::array<double, 16> kLedCodeMa{0.0,  4.4,  7.6,  11.0, 14.2, 17.4, 20.8, 24.0,
                                            27.1, 30.6, 33.8, 37.0, 40.2, 43.6, 46.8, 50.0};
// Pulse width by LED_PW 0..3 [DS] Table 5; sample rate by SPO2_SR 0..7 [DS] Table 4.
constexpr std::array<double, 4> kPulseWidthS{200e-6, 400e-6, 800e-6, 1600e-6};

// --- CST816T ------------------------------------------------------------------------------------
// No electrical table of Hynitron's was found. Dynamic (scanning, as when auto sleep is disabled):
// [EST] 2.0 mA, from "about 1.6 mA" extra with auto sleep disabled [2nd] (Arduino CST816S library
// README, citing the module maker's datasheet) plus scan overhead. Standby (low-power scan that
// wakes on a finger): [EST] 25 uA, typical of self-capacitance controllers. Held in reset: [EST]
// 2 uA, as deep sleep.
constexpr double kTouchDynamicMa = 2.0;
constexpr double kTouchStandbyMa = 0.025;
constexpr double kTouchResetMa = 0.002;

// --- GC9A01 panel controller and backlight -------------------------------------------------------
// No GC9A01 electrical table was found. By analogy with the ST7789 single-chip driver ([2nd]
// done.land summary: 4-7 mA normal, 5-30 uA sleep-in): display on [EST] 5 mA, sleep-in [EST]
// 15 uA. Out of sleep with the display off the controller still scans its memory: [EST] as on.
constexpr double kPanelOnMa = 5.0;
constexpr double kPanelSleepMa = 0.015;
// Backlight: two white LED chips in parallel, If = 40 mA at full brightness [2nd] module maker's
// page (LS0128I14-S-V1 / LSI0128HG002B, 1.28" 240x240 GC9A01); the current follows the PWM duty.
constexpr double kBacklightFullMa = 40.0;

// --- HC-05 --------------------------------------------------------------------------------------
// No maker datasheet with currents exists. Disconnected in data mode (discoverable and
// connectable at the module's default scan): [EST] 35 mA, between a user's 70 mA for the breakout
// board with its LED [2nd] (Arduino forum) and 59 mA at 100 % scan of a comparable CSR module
// [2nd] (TDK blu2i manual p.27), the default scan being below 100 %. Connected, no traffic: [EST]
// 6 mA, between 4.6 mA [2nd] (Banggood HC-05 manual) and 6.0-6.4 mA [2nd] (TDK). Sending:
// [EST] 22 mA, the TDK "max data transfer" row (21.5-24.5 mA), for each character's time on the
// serial line. Command mode (not connectable, radio idle): [EST] the connected-idle 6 mA. Held
// in reset: [EST] 0.9 mA, a user's figure for the breakout board with its supply cut [2nd].
constexpr double kBtDiscoverableMa = 35.0;
constexpr double kBtConnectedMa = 6.0;
constexpr double kBtSendingMa = 22.0;
constexpr double kBtCommandMa = 6.0;
constexpr double kBtResetMa = 0.9;

// --- 24C08 EEPROM -------------------------------------------------------------------------------
// Atmel AT24C01A-16 0180R, DC characteristics p.4 at VCC = 5.0 V, 100 kHz: read 0.4 mA typ, write
// 2.0 mA typ [DS]; standby 1.6 uA at 2.7 V, 8.0 uA at 5.0 V [DS]. At 3.3 V [EST] read 0.35 mA,
// write 1.75 mA, standby 2 uA (between the rows). Read current for each data byte's 9 clocks on
// the bus; write current for the write cycle of each page write (the chip's own tWR).
constexpr double kEepromStandbyMa = 0.002;
constexpr double kEepromReadMa = 0.35;
constexpr double kEepromWriteMa = 1.75;
constexpr uint64_t kI2cBitsPerByte = 9;

// --- Charger ------------------------------------------------------------------------------------
// bq24296/7 SLUSBP6B 8.5 p.7: battery discharge current with BATFET on and no VBUS, 32 uA typ
// [DS] (bq2429x class; the board's part answers at 0x09, which a bq2429x does not, so this is the
// family's figure, not a verified one).
constexpr double kChargerMa = 0.032;

} // namespace sim::power
