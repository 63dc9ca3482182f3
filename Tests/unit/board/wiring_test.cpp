// The board's wiring table against the firmware's pin map: a chip model on the wrong pin would
// raise an interrupt the firmware never listens to, or listen to a line the firmware never drives.
#include "board/wiring.h"
#include "main.h"

#include <gtest/gtest.h>

namespace {

GPIO_TypeDef *port_of(sim::BoardPin p)
{
    return p.port == 'A' ? GPIOA : p.port == 'B' ? GPIOB : nullptr;
}

TEST(WiringTest, EveryLineSitsWhereTheFirmwareDrivesOrListens)
{
    struct Case {
        const char *line;
        sim::BoardPin wired;
        GPIO_TypeDef *port;
        uint16_t pin;
    };
    const Case cases[] = {
        {"accelerometer INT1", sim::kWiring.accelerometer.interrupt, ADXL345_INT_GPIO_Port,
         ADXL345_INT_Pin},
        {"pulse sensor INT", sim::kWiring.pulse_sensor.interrupt, MAX30101_INT_GPIO_Port,
         MAX30101_INT_Pin},
        {"charger STAT", sim::kWiring.charger.interrupt, BAT_INT_GPIO_Port, BAT_INT_Pin},
        {"touch INT", sim::kWiring.touch.interrupt, TP_INT_GPIO_Port, TP_INT_Pin},
        {"touch reset", sim::kWiring.touch_reset, TP_RST_GPIO_Port, TP_RST_Pin},
        {"EEPROM WP", sim::kWiring.eeprom_write_protect, EEPROM_WP_GPIO_Port, EEPROM_WP_Pin},
        {"panel CS", sim::kWiring.panel_select, CS_GPIO_Port, CS_Pin},
        {"panel D/C", sim::kWiring.panel_data_command, DC_GPIO_Port, DC_Pin},
        {"Bluetooth mode", sim::kWiring.bluetooth_mode, HC05_MODE_GPIO_Port, HC05_MODE_Pin},
        {"Bluetooth reset", sim::kWiring.bluetooth_reset, HC05_RESET_GPIO_Port, HC05_RESET_Pin},
        {"Bluetooth status", sim::kWiring.bluetooth_status, HC05_STATUS_GPIO_Port, HC05_STATUS_Pin},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(port_of(c.wired), c.port);
        ASSERT_GE(c.wired.pin, 0);
        EXPECT_EQ(1u << c.wired.pin, c.pin);
    }
    // The EEPROM has no interrupt line; every other chip's line is an EXTI line of its own.
    EXPECT_FALSE(sim::kWiring.eeprom.interrupt.wired());
    const sim::I2cSeat interrupting[] = {sim::kWiring.accelerometer, sim::kWiring.pulse_sensor,
                                         sim::kWiring.charger, sim::kWiring.touch};
    for (size_t i = 0; i < std::size(interrupting); i++) {
        for (size_t j = i + 1; j < std::size(interrupting); j++) {
            EXPECT_NE(interrupting[i].interrupt.exti_line(), interrupting[j].interrupt.exti_line());
        }
    }
}

} // namespace
