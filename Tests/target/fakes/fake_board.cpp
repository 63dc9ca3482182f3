// The application's globals and the board calls behind the phone link's frame path and the
// watch face's drawing path, for the instruction-count program: the UART hands its frame back to
// the program, the panel's SPI2 counts the bytes it is given (and, when asked, takes each one
// through a real exception entry and exit), the GPIO lines and the backlight timer do nothing.
#include "fake_board.h"

#include "ADXL345.h"
#include "DEV_Config.h"
#include "MAX30100.h"
#include "eeprom.h"
#include "main.h"

#include <string.h>

// The application module's globals, as main.cpp holds them.
ADC_HandleTypeDef hadc1;
I2C_HandleTypeDef hi2c1;
I2C_HandleTypeDef hi2c2;
RTC_HandleTypeDef hrtc;
TIM_HandleTypeDef htim3;
UART_HandleTypeDef huart1;
UART_HandleTypeDef huart2;
DMA_HandleTypeDef hdma_usart1_rx;
Data_ready data_ready;
Refresh RefreshDisplay;
Bluetooth_Status bt_status;
volatile uint8_t USART1_TXE = 1;
uint8_t bt_uart_tx[UART_BUFFER_SIZE];
uint8_t bt_uart_rx[UART_BUFFER_SIZE];
uint8_t bt_uart_rxMain[UART_BUFFER_SIZE];
volatile uint8_t spi_data;
ADXL345 acc;
MAX30100 max;
EEPROM_INFO info;
EEPROM_DATA eepromData;

// The refresh block's closing step, which lives with the loop in main.cpp.
void clearRefresh(void)
{
    RefreshDisplay.refresh_date = 0;
    RefreshDisplay.refresh_bpm = 0;
    RefreshDisplay.refresh_steps = 0;
    RefreshDisplay.refresh_time = 0;
    RefreshDisplay.refresh_home = 0;
}

namespace crosscheck {

FakeBoard fake_board;

} // namespace crosscheck

using crosscheck::fake_board;

namespace {

// The core's interrupt control and state register and vector table offset register.
volatile uint32_t *const kIcsr = reinterpret_cast<volatile uint32_t *>(0xE000ED04UL);
volatile uint32_t *const kVtor = reinterpret_cast<volatile uint32_t *>(0xE000ED08UL);
constexpr uint32_t kIcsrPendSvSet = 1U << 28;
constexpr uint32_t kPendSvVector = 14;
constexpr uint32_t kSystemVectors = 16;

// A vector table in RAM, aligned as the core requires for a table of up to 32 entries.
alignas(128) uint32_t ram_vectors[32];

// The panel bus interrupt as the firmware's SPI2 handler takes it: the transmitter has room, so
// the callback moves the mailbox into the data register.
extern "C" void fake_panel_irq(void)
{
    if (LL_SPI_IsActiveFlag_TXE(SPI2) != 0U) {
        SPI2_Tx_Callback();
    }
}

} // namespace

void crosscheck::fake_board_reset()
{
    memset(&fake_board, 0, sizeof fake_board);
}

void crosscheck::fake_board_route_panel_irq()
{
    const uint32_t *current = reinterpret_cast<const uint32_t *>(*kVtor);
    for (uint32_t i = 0; i < kSystemVectors; i++) {
        ram_vectors[i] = current[i];
    }
    ram_vectors[kPendSvVector] = reinterpret_cast<uint32_t>(&fake_panel_irq);
    *kVtor = reinterpret_cast<uint32_t>(ram_vectors);
    __asm volatile("dsb\n\tisb" ::: "memory");
}

extern "C" {

// --- Phone link ------------------------------------------------------------------------------

HAL_StatusTypeDef HAL_UART_Transmit_IT(UART_HandleTypeDef *huart, const uint8_t *pData,
                                       uint16_t Size)
{
    (void)huart;
    fake_board.tx_frame = pData;
    fake_board.tx_length = Size;
    fake_board.transmits++;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_UARTEx_ReceiveToIdle_DMA(UART_HandleTypeDef *huart, uint8_t *pData,
                                               uint16_t Size)
{
    (void)huart;
    (void)pData;
    (void)Size;
    return HAL_OK;
}

void HAL_DMA_DisableIT(DMA_HandleTypeDef *hdma, uint32_t Interrupts)
{
    (void)hdma;
    (void)Interrupts;
}

// --- Lines and timer -------------------------------------------------------------------------

GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin)
{
    (void)GPIOx;
    (void)GPIO_Pin;
    return fake_board.pins_high ? GPIO_PIN_SET : GPIO_PIN_RESET;
}

void HAL_GPIO_WritePin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState)
{
    (void)GPIOx;
    (void)GPIO_Pin;
    (void)PinState;
}

HAL_StatusTypeDef HAL_TIM_PWM_Start(TIM_HandleTypeDef *htim, uint32_t Channel)
{
    (void)htim;
    (void)Channel;
    return HAL_OK;
}

void HAL_TIM_SetCompare(TIM_HandleTypeDef *htim, uint32_t Channel, uint32_t Compare)
{
    (void)htim;
    (void)Channel;
    (void)Compare;
}

// --- Panel bus -------------------------------------------------------------------------------

void LL_SPI_Enable(SPI_TypeDef *SPIx)
{
    (void)SPIx;
}

uint32_t LL_SPI_IsEnabled(SPI_TypeDef *SPIx)
{
    (void)SPIx;
    return 1U;
}

uint32_t LL_SPI_GetTxFIFOLevel(SPI_TypeDef *SPIx)
{
    (void)SPIx;
    return LL_SPI_TX_FIFO_EMPTY;
}

uint32_t LL_SPI_IsActiveFlag_BSY(SPI_TypeDef *SPIx)
{
    (void)SPIx;
    return 0U;
}

uint32_t LL_SPI_IsActiveFlag_TXE(SPI_TypeDef *SPIx)
{
    (void)SPIx;
    return 1U;
}

// A byte posted: counted, and taken through the exception when the program asks for it.
void LL_SPI_EnableIT_TXE(SPI_TypeDef *SPIx)
{
    (void)SPIx;
    fake_board.panel_posts++;
    if (fake_board.panel_irq) {
        *kIcsr = kIcsrPendSvSet;
        __asm volatile("dsb\n\tisb" ::: "memory");
    }
}

void LL_SPI_DisableIT_TXE(SPI_TypeDef *SPIx)
{
    (void)SPIx;
}

void LL_SPI_TransmitData8(SPI_TypeDef *SPIx, uint8_t TxData)
{
    (void)SPIx;
    fake_board.panel_sent++;
    fake_board.panel_sum = fake_board.panel_sum * 31U + TxData;
}

} // extern "C"
