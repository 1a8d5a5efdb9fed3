// The composition root. Each line hands one component its seams; the
// order matters where two components fill slots of the same table (the
// later one wins for the slots both set, and none of them overlap today).
#include "client/compose.h"

#include "net/transport.h"
#include "render/install.h"
#include "render/sound.h"
#include "resources/rsglue.h"
#include "ui/chat.h"
#include "ui/prefs.h"
#include "ui/settings.h"
#include "world/class.h"
#include "world/client.h"
#include "world/dispatch.h"
#include "world/graphics.h"
#include "world/structcodec.h"
#include "world/structdict.h"

void clientCompose(void) {
    // RmCookProcs (struct codec, class cook) and StructDescriptorProcs
    // (descriptors from the resource store).
    worldStoreInstall();
    // MsgStructHooks: message payloads copied and freed through the codec.
    structInstallMessageHooks();
    // StructDictProcs: message building and reply structures in the
    // struct dictionary.
    structDictInstall();
    // StructObjectProcs, StructDictProcs.largeString, MsgStructHooks
    // .threadNumber, ThreadHooks.structForgetThread, trace dumps 1 to 3.
    worldDictionaryInstall();
    // MsgPumpHooks (dispatch, wire form, replies, block state, objects),
    // ThreadHooks (block bits, replies, object waiters), RegionHooks
    // .playerActor.
    dispatchInstall();
    // RegionHooks: display state made and dropped with each object.
    graphicsInstall();
    // GraphicsProcs, the image cook, RegionHooks.frameTrigger, the region
    // notices (DispatchHooks.regionNotice, RegionNoticeHooks: frame cycle
    // and player variables) and ClientHooks' renderer slots.
    renderInstall();
    // MsgPumpHooks: the world-server transport.
    tlInstall();
    // The transport's close ends the session.
    tlSetDisconnectHook(clientOnDisconnect);
    // GraphicsProcs external-image entries and MsgPumpHooks.rsPoll: the
    // external image store and its fetcher.
    rsInstall();
    // RegionNoticeHooks: balloons, helper names, whisper partners and the
    // notice window; SessionHooks.clearHelpTexts.
    chatInstall();
    // ObjectCommandProcs: the renderer's side of the object commands.
    objectCommandsRenderInstall();
    // SettingsHooks.setSoundEnabled and the preferences' sound stop: sound
    // switched off silences the player at once.
    settingsHooks()->setSoundEnabled = [](int on) {
        if (!on) afStopSound();
    };
    prefSetSoundStopHook(afStopSound);
}
