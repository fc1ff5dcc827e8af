#pragma once

#include "sim_options.h"

#include <string>

// The self-test reply of a healthy modem: line k (0..19) is k in 16 binary digits, 'x', LF.
// Built here from that rule rather than taken from the product, so that the two can disagree.
std::string LinkPatternReply();

// The reply as the misbehaviour options change it.
std::string ShapeReply(std::string reply, const ReplyShape& shape);
