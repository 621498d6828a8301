/*
 * Converter writes and limits. A write is range-checked against the converted limits, and the base
 * class's unbounded limits are the fallback when conversion fails.
 */
#include "Converter.h"

namespace GenApi::impl {

void Converter::WriteFloat(double value) {
  CheckRange(value);
  conversion_.Write<double>(value);
}

double Converter::FloatMinimum() {
  // Each call converts both limits and keeps one of them.
  return conversion_
      .Limits<double>(FloatFeature<Node>::FloatMinimum(), FloatFeature<Node>::FloatMaximum())
      .first;
}

double Converter::FloatMaximum() {
  return conversion_
      .Limits<double>(FloatFeature<Node>::FloatMinimum(), FloatFeature<Node>::FloatMaximum())
      .second;
}

}  // namespace GenApi::impl
