/*
 * Declares a table of pointers to llama.cpp functions and the Qt interface through which a plugin
 * object gives access to it. A single macro list names the functions, and the struct expands that
 * list into its members, so a name added there becomes a typed pointer without further edits here.
 * Whoever implements the interface fills the table; a caller casts the plugin's object to the
 * interface and calls through the pointers. The interface string is what ties both sides to the
 * same table layout, and it does not change by itself when the list does.
 */
#pragma once
#include <QtPlugin>

#include <llama.h>

// The functions of the llama.cpp library that the app calls, as the language-model plugin hands
// them over (`LlamaRuntime::functions`). The library is linked only into that plugin, so that an
// app that never loads a cleanup model never has it in memory (ggml under it stays: the speech
// engine runs on it). Each member has the type of the library's function of the same name with
// the "llama_" prefix; they are called exactly as those would be.
#define VS_LLAMA_FUNCTIONS(X)                                                                                          \
    X(backend_init)                                                                                                    \
    X(backend_free)                                                                                                    \
    X(log_set)                                                                                                         \
    X(model_default_params)                                                                                            \
    X(context_default_params)                                                                                          \
    X(sampler_chain_default_params)                                                                                    \
    X(model_load_from_file)                                                                                            \
    X(model_free)                                                                                                      \
    X(model_get_vocab)                                                                                                 \
    X(model_chat_template)                                                                                             \
    X(init_from_model)                                                                                                 \
    X(free)                                                                                                            \
    X(n_ctx)                                                                                                           \
    X(n_batch)                                                                                                         \
    X(n_seq_max)                                                                                                       \
    X(set_n_threads)                                                                                                   \
    X(get_memory)                                                                                                      \
    X(memory_clear)                                                                                                    \
    X(memory_seq_rm)                                                                                                   \
    X(memory_seq_pos_max)                                                                                              \
    X(state_seq_get_size)                                                                                              \
    X(state_seq_get_data)                                                                                              \
    X(state_seq_set_data)                                                                                              \
    X(batch_get_one)                                                                                                   \
    X(decode)                                                                                                          \
    X(get_logits_ith)                                                                                                  \
    X(vocab_n_tokens)                                                                                                  \
    X(vocab_is_eog)                                                                                                    \
    X(tokenize)                                                                                                        \
    X(token_to_piece)                                                                                                  \
    X(chat_apply_template)                                                                                             \
    X(sampler_chain_init)                                                                                              \
    X(sampler_chain_add)                                                                                               \
    X(sampler_init_penalties)                                                                                          \
    X(sampler_init_top_k)                                                                                              \
    X(sampler_init_top_p)                                                                                              \
    X(sampler_init_temp)                                                                                               \
    X(sampler_init_dist)                                                                                               \
    X(sampler_reset)                                                                                                   \
    X(sampler_apply)                                                                                                   \
    X(sampler_free)

// Every pointer starts as null, so each one must be assigned before it is called; the struct
// itself checks nothing. Members lie in memory in the order of the macro list. Adding, removing or
// moving a name can therefore shift the ones after it, and two binaries built from different lists
// would read each other's pointers at the wrong places. A copy of the table copies only addresses,
// which are usable only while the library's code stays loaded.
struct LlamaFunctions {
// For n_ctx this expands to "decltype(&llama_n_ctx) n_ctx = nullptr;". The operand of decltype is
// not evaluated, so the declarations in llama.h are enough and the struct alone creates no need to
// link the library. A signature that changes in that header changes the member's type with the
// next build.
#define VS_LLAMA_FUNCTION_MEMBER(name) decltype(&llama_##name) name = nullptr;
    // The list macro stays defined after this header, so other code can expand it with its own X,
    // for example one that assigns the address of each function to the member of the same name,
    // and cover exactly these names.
    VS_LLAMA_FUNCTIONS(VS_LLAMA_FUNCTION_MEMBER)
#undef VS_LLAMA_FUNCTION_MEMBER
};

// What the plugin's root object implements.
class LlamaFunctionsProvider {
public:
    // Virtual, so that deleting an implementation through a pointer to this interface runs its own
    // destructor.
    virtual ~LlamaFunctionsProvider() = default;
    // Returns a reference and passes no ownership, so the implementation must keep the table alive
    // for as long as callers use it.
    virtual const LlamaFunctions& functions() const = 0;
};

// (its version goes up whenever the table changes, so that a plugin of an older table is refused)
#define VS_LLAMA_FUNCTIONS_IID "org.vorntsaffel.LlamaFunctionsProvider/2"
// Lets qobject_cast turn a QObject pointer into a LlamaFunctionsProvider pointer by comparing this
// string with the one compiled into the object's class. An object built with a string ending in
// "/1" gives null to a caller built with "/2", so the result must be tested before use. The macro
// has to stand outside any namespace.
Q_DECLARE_INTERFACE(LlamaFunctionsProvider, VS_LLAMA_FUNCTIONS_IID)
