// The watch's board: which chip sits on which bus and address, which pin carries each chip's
// interrupt line (and with it the EXTI line it raises), and the control lines of the panel, the
// touch controller and the Bluetooth module. One table, read by the board models and by the
// program that puts the chip models on the board.
#pragma once

#include "stm32f3xx_hal.h"

#include <cstdint>

namespace sim {

// A GPIO line of the package: port 'A' or 'B', pin 0..15.
struct BoardPin {
    char port;
    int pin;
    // The EXTI line a pin raises is its pin number (SYSCFG selects the port per line).
    constexpr int exti_line() const { return pin; }
    constexpr bool wired() const { return port != 0; }
};

constexpr BoardPin kNoPin{0, -1}; // a chip without an interrupt line

enum class I2cBusId : uint8_t { I2c1, I2c2 };

// A chip on an I2C bus: its first 7-bit address, how many consecutive addresses it answers at,
// and the pin its interrupt line drives (kNoPin: none).
struct I2cSeat {
    I2cBusId bus;
    uint8_t address7;
    uint8_t addresses;
    BoardPin interrupt;
};

struct BoardWiring {
    I2cSeat accelerometer; // ADXL345, INT1
    I2cSeat pulse_sensor;  // MAX30100, INT (open drain)
    I2cSeat charger;       // charger, STAT
    I2cSeat touch;         // CST816T, INT
    I2cSeat eeprom;        // EEPROM: the block addresses
    BoardPin eeprom_write_protect;
    BoardPin touch_reset; // TP_RST
    // The panel on SPI2.
    BoardPin panel_select;       // CS
    BoardPin panel_data_command; // D/C
    BoardPin panel_clock;        // SPI2 SCK
    BoardPin panel_data;         // SPI2 MOSI
    // The Bluetooth module on USART1.
    BoardPin bluetooth_mode;   // KEY: command mode while high
    BoardPin bluetooth_reset;  // RESET, active low
    BoardPin bluetooth_status; // STATE: a phone is connected
};

constexpr BoardWiring kWiring{
    /*accelerometer=*/{I2cBusId::I2c2, 0x53, 1, {'B', 12}},
    /*pulse_sensor=*/{I2cBusId::I2c1, 0x57, 1, {'A', 6}},
    /*charger=*/{I2cBusId::I2c1, 0x09, 1, {'A', 11}},
    /*touch=*/{I2cBusId::I2c2, 0x15, 1, {'B', 0}},
    /*eeprom=*/{I2cBusId::I2c1, 0x50, 4, kNoPin},
    /*eeprom_write_protect=*/{'A', 12},
    /*touch_reset=*/{'A', 7},
    /*panel_select=*/{'B', 11},
    /*panel_data_command=*/{'B', 10},
    /*panel_clock=*/{'B', 13},
    /*panel_data=*/{'B', 15},
    /*bluetooth_mode=*/{'A', 4},
    /*bluetooth_reset=*/{'A', 5},
    /*bluetooth_status=*/{'B', 4},
};

inline I2C_TypeDef *i2c_instance(I2cBusId bus)
{
    return bus == I2cBusId::I2c1 ? I2C1 : I2C2;
}

} // namespace sim
