#pragma once
// Needs the emulator's folder (tests/emulator) on the include path, as EmulatorTest does.

#include "api/cabinet_api.h"
#include "app_world.h"
#include "emulator.h"
#include "fake_services.h"

namespace velto::testing {

// The pages over the wire: the real account client against the emulator, with fakes behind
// the state for everything else.
class EmulatorAppTest : public EmulatorTest {
protected:
    CabinetApi api{tokens_, settings()};
    FakeServices fakes;
    AppWorld world{api, fakes, settings()};
    AppState &state = world.state;
    std::vector<QUrl> &opened = world.opened;
    AppContext &context = world.context;
};

} // namespace velto::testing
