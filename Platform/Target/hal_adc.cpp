// ADC1: voltage regulator start-up, the regular group's configuration, the common clock mode and
// the internal channels (the battery's VBAT/2 on channel 17).
#include "target_internal.h"

namespace {

constexpr uint32_t REGULATOR_STARTUP_US = 10;
constexpr uint32_t HZ_PER_MHZ = 1000000;
constexpr uint32_t SMPR1_FIRST_CHANNEL = 1; // SMPR1 holds channels 1..9, SMPR2 10..18
constexpr uint32_t SMPR2_FIRST_CHANNEL = 10;
constexpr uint32_t RANKS_IN_SQR1 = 4; // SQR1 ranks 1..4 (after L), then 5 per register
constexpr uint32_t RANKS_PER_SQR = 5;
constexpr uint32_t RANK_MAX = 16;
constexpr uint32_t DISCNUM_MAX = 8;
constexpr uint32_t ADC_VBAT_CHANNEL = ADC_CHANNEL_VBAT;

// Covers both the regular and the injected group. The configuration calls use it to refuse changes
// while either group is running.
bool conversion_ongoing(const ADC_TypeDef *adc)
{
    return (adc->CR & (ADC_CR_ADSTART | ADC_CR_JADSTART)) != 0U;
}

// A busy wait of at least us microseconds at the current core clock: every loop pass takes more
// than one cycle.
void wait_us(uint32_t us)
{
    // volatile keeps the compiler from removing the empty loop. At 72 MHz, 10 us gives 10 * 72 =
    // 720 passes.
    volatile uint32_t loops = us * (SystemCoreClock / HZ_PER_MHZ);
    while (loops != 0U) {
        loops = loops - 1U;
    }
}

// The regulator leaves its reset state (disabled) only through the intermediate state.
HAL_StatusTypeDef start_regulator(ADC_TypeDef *adc)
{
    // A regulator that already runs skips both the state sequence and the wait, so a repeated
    // initialisation costs no delay here.
    if ((adc->CR & ADC_CR_ADVREGEN) == ADC_CR_ADVREGEN_ENABLED) {
        return HAL_OK;
    }
    modify_reg(adc->CR, ADC_CR_ADVREGEN, ADC_CR_ADVREGEN_INTERMEDIATE);
    modify_reg(adc->CR, ADC_CR_ADVREGEN, ADC_CR_ADVREGEN_ENABLED);
    wait_us(REGULATOR_STARTUP_US);
    return ((adc->CR & ADC_CR_ADVREGEN) == ADC_CR_ADVREGEN_ENABLED) ? HAL_OK : HAL_ERROR;
}

// Returns the register that holds a rank and sets shift to the rank's bit position. The length
// field takes the lowest slot of SQR1, so rank 1 starts one stride up. Rank 7 gives index (7 - 5)
// / 5 = 0 and slot 2, hence SQR2; rank 16 gives index 2 and slot 1, hence SQR4. The caller must
// pass 1 to 16: rank 0 would point at the length field.
reg32 &sequence_register(ADC_TypeDef *adc, uint32_t rank, uint32_t &shift)
{
    if (rank <= RANKS_IN_SQR1) {
        shift = rank * ADC_SQ_STRIDE;
        return adc->SQR1;
    }
    const uint32_t index = (rank - RANKS_IN_SQR1 - 1U) / RANKS_PER_SQR;
    shift = ((rank - RANKS_IN_SQR1 - 1U) % RANKS_PER_SQR) * ADC_SQ_STRIDE;
    return (index == 0U) ? adc->SQR2 : (index == 1U) ? adc->SQR3 : adc->SQR4;
}

} // namespace

HAL_StatusTypeDef HAL_ADC_Init(ADC_HandleTypeDef *hadc)
{
    if (hadc == nullptr) {
        return HAL_ERROR;
    }
    // Runs for a fresh handle only. Later calls find READY or ERROR in State and do not repeat the
    // MSP set-up, which comes before the first register access.
    if (hadc->State == HAL_ADC_STATE_RESET) {
        hadc->ErrorCode = 0U;
        hadc->Lock = HAL_UNLOCKED;
        HAL_ADC_MspInit(hadc);
    }
    ADC_TypeDef *const adc = hadc->Instance;
    const ADC_InitTypeDef &init = hadc->Init;
    if (start_regulator(adc) != HAL_OK || conversion_ongoing(adc)) {
        hadc->State = HAL_ADC_STATE_ERROR;
        return HAL_ERROR;
    }

    // This register is common to ADC1 and ADC2, so the clock mode chosen here applies to both.
    modify_reg(ADC12_COMMON->CCR, ADC_CCR_CKMODE, init.ClockPrescaler & ADC_CCR_CKMODE);

    // Resolution, alignment and overrun must already be register encodings, as they go in
    // unshifted. The other three are 0 or 1 and are moved to their bit.
    uint32_t cfgr = init.Resolution | init.DataAlign | init.Overrun |
                    ((uint32_t)init.ContinuousConvMode << ADC_CFGR_CONT_Pos) |
                    ((uint32_t)init.LowPowerAutoWait << ADC_CFGR_AUTDLY_Pos) |
                    ((uint32_t)init.DMAContinuousRequests << ADC_CFGR_DMACFG_Pos);
    // With a software start the trigger fields stay zero, and the write below then clears an
    // earlier trigger choice.
    if (init.ExternalTrigConv != ADC_SOFTWARE_START) {
        cfgr |= (init.ExternalTrigConv & ADC_CFGR_EXTSEL) |
                (init.ExternalTrigConvEdge & ADC_CFGR_EXTEN);
    }
    if (init.DiscontinuousConvMode == ENABLE) {
        // Discontinuous mode excludes continuous mode and takes groups of 1 to 8. The field holds
        // the size minus one, so 3 is stored as 2; rejecting 0 also prevents the subtraction from
        // wrapping.
        if ((init.ContinuousConvMode == ENABLE) || (init.NbrOfDiscConversion == 0U) ||
            (init.NbrOfDiscConversion > DISCNUM_MAX)) {
            hadc->State = HAL_ADC_STATE_ERROR;
            return HAL_ERROR;
        }
        cfgr |= ADC_CFGR_DISCEN | ((init.NbrOfDiscConversion - 1U) << ADC_CFGR_DISCNUM_Pos);
    }
    // Each listed field is replaced, so settings absent from cfgr return to zero instead of
    // surviving from an earlier call.
    modify_reg(adc->CFGR,
               ADC_CFGR_CONT | ADC_CFGR_OVRMOD | ADC_CFGR_DISCNUM | ADC_CFGR_DISCEN |
                   ADC_CFGR_EXTEN | ADC_CFGR_EXTSEL | ADC_CFGR_ALIGN | ADC_CFGR_RES |
                   ADC_CFGR_AUTDLY | ADC_CFGR_DMACFG,
               cfgr);

    // The sequence length: one conversion unless the scan takes several.
    const uint32_t length = (init.ScanConvMode != ADC_SCAN_DISABLE && init.NbrOfConversion > 0U)
                                ? init.NbrOfConversion - 1U
                                : 0U;
    // L holds the number of conversions minus one: a scan of four stores 3.
    modify_reg(adc->SQR1, ADC_SQR1_L, length & ADC_SQR1_L);

    hadc->ErrorCode = 0U;
    hadc->State = HAL_ADC_STATE_READY;
    return HAL_OK;
}

// Default that does nothing; a non-weak definition elsewhere replaces it at link time.
__attribute__((weak)) void HAL_ADC_MspInit(ADC_HandleTypeDef *hadc)
{
    (void)hadc;
}

// Sets the mode shared by ADC1 and ADC2. The handle serves only to record an error; the registers
// checked and written are the pair's own.
HAL_StatusTypeDef HAL_ADCEx_MultiModeConfigChannel(ADC_HandleTypeDef *hadc,
                                                   ADC_MultiModeTypeDef *multimode)
{
    // The pair's mode can change only while neither ADC converts or is enabled.
    if (conversion_ongoing(ADC1) || conversion_ongoing(ADC2) ||
        ((ADC1->CR | ADC2->CR) & ADC_CR_ADEN) != 0U) {
        hadc->State = HAL_ADC_STATE_ERROR;
        return HAL_ERROR;
    }
    modify_reg(ADC12_COMMON->CCR, ADC_CCR_DUAL | ADC_CCR_DELAY | ADC_CCR_MDMA | ADC_CCR_DMACFG,
               (multimode->Mode & ADC_CCR_DUAL) |
                   (multimode->DMAAccessMode & (ADC_CCR_MDMA | ADC_CCR_DMACFG)) |
                   (multimode->TwoSamplingDelay & ADC_CCR_DELAY));
    return HAL_OK;
}

// Assigns one channel to one rank of the regular sequence. HAL_ADC_Init sets how many ranks are
// converted, so a rank beyond that length is stored but not reached. Bad arguments, including a
// request for an offset, return before the lock is taken.
HAL_StatusTypeDef HAL_ADC_ConfigChannel(ADC_HandleTypeDef *hadc, ADC_ChannelConfTypeDef *sConfig)
{
    const uint32_t channel = sConfig->Channel;
    if ((channel >= ADC_CHANNEL_COUNT) || (sConfig->Rank == 0U) || (sConfig->Rank > RANK_MAX) ||
        (sConfig->OffsetNumber != ADC_OFFSET_NONE)) {
        return HAL_ERROR;
    }
    // A call that finds the handle locked gets HAL_BUSY. Every return after the lock is taken must
    // release it, or later calls stay busy.
    if (hadc->Lock == HAL_LOCKED) {
        return HAL_BUSY;
    }
    hadc->Lock = HAL_LOCKED;
    ADC_TypeDef *const adc = hadc->Instance;
    if (conversion_ongoing(adc)) {
        hadc->Lock = HAL_UNLOCKED;
        return HAL_ERROR;
    }

    uint32_t shift = 0;
    reg32 &sqr = sequence_register(adc, sConfig->Rank, shift);
    // Only this rank's slot is cleared and rewritten; the other ranks in the register keep their
    // channels.
    modify_reg(sqr, ((1U << ADC_SQ_BITS) - 1U) << shift, channel << shift);

    const uint32_t smp_mask = (1U << ADC_SMP_BITS) - 1U;
    if (channel >= SMPR2_FIRST_CHANNEL) {
        // Channel 12 uses the third field of SMPR2, since 12 - 10 = 2 fields lie below it.
        const uint32_t smp_shift = (channel - SMPR2_FIRST_CHANNEL) * ADC_SMP_BITS;
        modify_reg(adc->SMPR2, smp_mask << smp_shift,
                   (sConfig->SamplingTime & smp_mask) << smp_shift);
    } else if (channel >= SMPR1_FIRST_CHANNEL) {
        // No first channel is subtracted here: channel 1 sits one field up. Channel 0 matches
        // neither branch, so no sampling time is written for it.
        const uint32_t smp_shift = channel * ADC_SMP_BITS;
        modify_reg(adc->SMPR1, smp_mask << smp_shift,
                   (sConfig->SamplingTime & smp_mask) << smp_shift);
    }

    // Single-ended or differential input is chosen while the ADC is disabled.
    if ((adc->CR & ADC_CR_ADEN) == 0U) {
        // DIFSEL has one bit per channel, set for differential input. While the ADC is enabled
        // this step is skipped and the call still returns HAL_OK.
        if (sConfig->SingleDiff == ADC_SINGLE_ENDED) {
            adc->DIFSEL &= ~(1UL << channel);
        } else {
            adc->DIFSEL |= 1UL << channel;
        }
    }

    // The internal channels are connected through the common register; VBAT exists on ADC1 only.
    if (adc == ADC1) {
        // The bits are ORed in, so the clock and dual mode settings in the same register stay as
        // they were.
        if (channel == ADC_VBAT_CHANNEL) {
            ADC12_COMMON->CCR |= ADC_CCR_VBATEN;
        } else if (channel == ADC_CHANNEL_TEMPSENSOR) {
            ADC12_COMMON->CCR |= ADC_CCR_TSEN;
        }
    }
    // The reference is not tied to ADC1, so this test stands outside the block above.
    if (channel == ADC_CHANNEL_VREFINT) {
        ADC12_COMMON->CCR |= ADC_CCR_VREFEN;
    }

    hadc->Lock = HAL_UNLOCKED;
    return HAL_OK;
}
