#pragma once

// Registers the screens' state types with the views. Their headers all share the name index.h,
// which the generated registration cannot tell apart, so they are registered here by hand.
void registerScreenStates();
