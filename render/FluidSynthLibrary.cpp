// FluidSynth loaded the first time the render calls into it, so the program starts without it
// and its many libraries when no render is asked for. Each FluidSynth function the render uses is
// defined here, with the declaration of fluidsynth.h, and calls the library's own: a function
// the render starts to use joins the list below (the link names any that is missing).

#include "render/FluidSynthLibrary.h"

#include <dlfcn.h>
#include <fluidsynth.h>

#include <array>
#include <cstring>

#define SORIVANTA_FLUID_FUNCTIONS(X)                                                                         \
    X(fluid_settings_t*, new_fluid_settings, (void), ())                                                     \
    X(void, delete_fluid_settings, (fluid_settings_t * settings), (settings))                                \
    X(int, fluid_settings_setint, (fluid_settings_t * settings, const char* name, int val),                  \
      (settings, name, val))                                                                                 \
    X(int, fluid_settings_getint, (fluid_settings_t * settings, const char* name, int* val),                 \
      (settings, name, val))                                                                                 \
    X(int, fluid_settings_setnum, (fluid_settings_t * settings, const char* name, double val),               \
      (settings, name, val))                                                                                 \
    X(int, fluid_settings_setstr, (fluid_settings_t * settings, const char* name, const char* str),          \
      (settings, name, str))                                                                                 \
    X(fluid_synth_t*, new_fluid_synth, (fluid_settings_t * settings), (settings))                            \
    X(void, delete_fluid_synth, (fluid_synth_t * synth), (synth))                                            \
    X(int, fluid_synth_sfload, (fluid_synth_t * synth, const char* filename, int reset_presets),             \
      (synth, filename, reset_presets))                                                                      \
    X(fluid_sfont_t*, fluid_synth_get_sfont_by_id, (fluid_synth_t * synth, int id), (synth, id))             \
    X(fluid_preset_t*, fluid_sfont_get_preset, (fluid_sfont_t * sfont, int bank, int prenum),                \
      (sfont, bank, prenum))                                                                                 \
    X(int, fluid_synth_set_channel_type, (fluid_synth_t * synth, int chan, int type), (synth, chan, type))   \
    X(int, fluid_synth_program_select,                                                                       \
      (fluid_synth_t * synth, int chan, int sfont_id, int bank_num, int preset_num),                         \
      (synth, chan, sfont_id, bank_num, preset_num))                                                         \
    X(int, fluid_synth_get_program,                                                                          \
      (fluid_synth_t * synth, int chan, int* sfont_id, int* bank_num, int* preset_num),                      \
      (synth, chan, sfont_id, bank_num, preset_num))                                                         \
    X(int, fluid_synth_get_active_voice_count, (fluid_synth_t * synth), (synth))                             \
    X(int, fluid_synth_handle_midi_event, (void* data, fluid_midi_event_t* event), (data, event))            \
    X(int, fluid_midi_event_get_channel, (const fluid_midi_event_t* evt), (evt))                             \
    X(int, fluid_midi_event_get_type, (const fluid_midi_event_t* evt), (evt))                                \
    X(int, fluid_midi_event_get_control, (const fluid_midi_event_t* evt), (evt))                             \
    X(fluid_player_t*, new_fluid_player, (fluid_synth_t * synth), (synth))                                   \
    X(void, delete_fluid_player, (fluid_player_t * player), (player))                                        \
    X(int, fluid_player_add_mem, (fluid_player_t * player, const void* buffer, size_t len),                  \
      (player, buffer, len))                                                                                 \
    X(int, fluid_player_set_playback_callback,                                                               \
      (fluid_player_t * player, handle_midi_event_func_t handler, void* handler_data),                       \
      (player, handler, handler_data))                                                                       \
    X(int, fluid_player_play, (fluid_player_t * player), (player))                                           \
    X(int, fluid_player_stop, (fluid_player_t * player), (player))                                           \
    X(int, fluid_player_get_status, (fluid_player_t * player), (player))                                     \
    X(fluid_file_renderer_t*, new_fluid_file_renderer, (fluid_synth_t * synth), (synth))                     \
    X(void, delete_fluid_file_renderer, (fluid_file_renderer_t * dev), (dev))                                \
    X(int, fluid_file_renderer_process_block, (fluid_file_renderer_t * dev), (dev))                          \
    X(int, fluid_synth_add_sfont, (fluid_synth_t * synth, fluid_sfont_t * sfont), (synth, sfont))            \
    X(int, fluid_synth_remove_sfont, (fluid_synth_t * synth, fluid_sfont_t * sfont), (synth, sfont))         \
    X(int, fluid_synth_program_reset, (fluid_synth_t * synth), (synth))                                      \
    X(int, fluid_synth_cc, (fluid_synth_t * synth, int chan, int ctrl, int val), (synth, chan, ctrl, val))   \
    X(int, fluid_synth_noteon, (fluid_synth_t * synth, int chan, int key, int vel), (synth, chan, key, vel)) \
    X(int, fluid_synth_noteoff, (fluid_synth_t * synth, int chan, int key), (synth, chan, key))              \
    X(int, fluid_synth_write_float,                                                                          \
      (fluid_synth_t * synth, int len, void* lout, int loff, int lincr, void* rout, int roff, int rincr),    \
      (synth, len, lout, loff, lincr, rout, roff, rincr))                                                    \
    X(int, fluid_synth_all_sounds_off, (fluid_synth_t * synth, int chan), (synth, chan))                     \
    X(int, fluid_synth_set_gen, (fluid_synth_t * synth, int chan, int param, float value),                   \
      (synth, chan, param, value))                                                                           \
    X(void, fluid_sfont_iteration_start, (fluid_sfont_t * sfont), (sfont))                                   \
    X(fluid_preset_t*, fluid_sfont_iteration_next, (fluid_sfont_t * sfont), (sfont))                         \
    X(int, fluid_preset_get_banknum, (fluid_preset_t * preset), (preset))                                    \
    X(int, fluid_preset_get_num, (fluid_preset_t * preset), (preset))                                        \
    X(fluid_log_function_t, fluid_set_log_function, (int level, fluid_log_function_t fun, void* data),       \
      (level, fun, data))

namespace sorivanta {

namespace {

// Each row becomes one enumerator ending in a comma, for example k_fluid_player_play, numbered by
// its place in the table.
#define SORIVANTA_FLUID_INDEX(ret, name, params, args) k_##name,
// kFunctionCount comes after the last row, so its value is the number of rows and sizes the
// pointer array.
enum FunctionIndex : size_t { SORIVANTA_FLUID_FUNCTIONS(SORIVANTA_FLUID_INDEX) kFunctionCount };
#undef SORIVANTA_FLUID_INDEX

using AnyFunction = void (*)();

// The outcome of the one load attempt. The pointers start as null and are filled in table order.
struct Library {
    std::array<AnyFunction, kFunctionCount> functions{};
    // Doubles as the success flag: empty means every function was found, and any text means the
    // library must not be called.
    std::string problem;
};

// The static local is initialised once, even when several threads make the first call together;
// later calls return the stored outcome. A failure is stored as well, so installing the library
// while the program runs has no effect until it is restarted. The handle is not closed, which
// keeps the stored pointers valid for the life of the process.
const Library& library() {
    static const Library loaded = [] {
        Library result;
        // RTLD_NOW resolves the library's own dependencies here, so a missing one becomes a load
        // problem now and not a crash during a render. RTLD_LOCAL keeps its symbols from being
        // offered to libraries loaded later.
        void* handle = ::dlopen(SORIVANTA_FLUIDSYNTH_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            // dlerror clears its text when read and may return null, so it is called once and
            // tested before it is joined to the message.
            const char* reason = ::dlerror();
            result.problem = std::string("无法载入 FluidSynth 库 ") + SORIVANTA_FLUIDSYNTH_SONAME +
                             (reason != nullptr ? std::string("：") + reason : std::string()) +
                             "；请安装 FluidSynth，或用其他合成器把 K-Midi.mid 渲染成 WAV 再切割";
            return result;
        }
        // The names come from the same table as the enumerators, so names[i] belongs to index i.
        const char* const names[] = {
#define SORIVANTA_FLUID_NAME(ret, name, params, args) #name,
            SORIVANTA_FLUID_FUNCTIONS(SORIVANTA_FLUID_NAME)
#undef SORIVANTA_FLUID_NAME
        };
        for (size_t i = 0; i < kFunctionCount; ++i) {
            // The lookup goes through the handle, so it searches the loaded library and its
            // dependencies and does not find the forwarding functions of the same names defined
            // below.
            void* symbol = ::dlsym(handle, names[i]);
            if (symbol == nullptr) {
                // The first missing name ends the load. Pointers found before it stay in the
                // array, but the problem text marks the whole library as unusable.
                result.problem = std::string("FluidSynth 库 ") + SORIVANTA_FLUIDSYNTH_SONAME + " 中没有 " +
                                 names[i] + "：它的版本太旧";
                return result;
            }
            // The bytes are copied because standard C++ does not promise a cast from an object
            // pointer to a function pointer; POSIX guarantees that the value from dlsym can be
            // used as one.
            std::memcpy(&result.functions[i], &symbol, sizeof symbol);
        }
        return result;
    }();
    return loaded;
}

// Turns the stored generic pointer back into the function's real type, which is required before
// calling it. Function must be the type from the same table row as index. After a failed load the
// entry can be null, so callers have to establish first that the library loaded.
template <typename Function>
Function real(FunctionIndex index) {
    return reinterpret_cast<Function>(library().functions[index]);
}

}  // namespace

bool isFluidSynthLoaded() {
    // Asking is enough to trigger the load, so the first call can take noticeably longer than
    // later ones.
    return library().problem.empty();
}

std::string fluidSynthLoadProblem() {
    // Returns a copy of the stored text. It also loads the library if nothing has asked for it
    // yet, so it can be called before or after the check.
    return library().problem;
}

}  // namespace sorivanta

// The render asks isFluidSynthLoaded() before its first call, so every function below is there.
#define SORIVANTA_FLUID_FORWARD(ret, name, params, args)                 \
    extern "C" ret name params {                                         \
        return sorivanta::real<ret(*) params>(sorivanta::k_##name) args; \
    }
// Defines the functions at global scope with C linkage, where callers compiled against
// fluidsynth.h expect them. The row for fluid_player_play becomes a function that takes player,
// fetches entry k_fluid_player_play, casts it to int(*)(fluid_player_t*) and calls it with player.
// A row whose signature differs from the header's conflicts with that declaration and does not
// compile. Rows returning void work too, since C++ allows returning a void expression from a void
// function.
SORIVANTA_FLUID_FUNCTIONS(SORIVANTA_FLUID_FORWARD)
#undef SORIVANTA_FLUID_FORWARD
