/*
 * Turns a field's or a counter's value into text through NumberText. That gives the field's fixed
 * number of decimals, or a whole number for kIntegerField, so the export and metrics files show
 * the same digits.
 */
#include "outputs/FieldText.h"

#include "outputs/NumberText.h"

namespace {

std::string NumberText(double value, int decimals)
{
    if (decimals == kIntegerField)
        return IntegerText(static_cast<std::int32_t>(value));
    return FixedText(value, decimals);
}

} // namespace

std::string FieldText(const BlockField& field, const DataSetBlock& block, int axis)
{
    return NumberText(field.value(block, axis), field.decimals);
}

std::string CounterText(const CounterRun& run, const DataSetBlock& block, int axis, int index)
{
    return NumberText(run.value(block, axis, index), run.decimals);
}
