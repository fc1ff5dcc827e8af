#pragma once

// Which way the dialog's data exchange goes: the controls' contents into the members
// (ReadControls), or the members into the controls (UpdateControls).
enum class ExchangeDirection { kToMembers, kToControls };
