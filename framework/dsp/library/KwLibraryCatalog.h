#pragma once

// The effect library's catalog: one entry per library class, with its factory, effect and parameter names,
// defaults, options and what it needs of its owner. The harness, the benchmarks and `stepweave-host effect`
// reach every library effect through it, so no other list has to be kept in step.
//
// Shape of the library (how to add a family):
//  - Each family lives in its own folder framework/dsp/library/<family>/ and builds its own static library
//    kw_lib_<family> linking kw_lib_shared and kw_dsp. Its files include only framework/dsp, framework/core,
//    platform/win and framework/dsp/library/shared (cmake/layers.txt has one row per family folder).
//  - Blocks used by more than one class (delay reads, one-poles, shelves, followers, mix laws, primes, grid
//    lookups, displays) live once in library/shared with their own tests; the smallest units, which the lane
//    effects use too (0..1 clamp, ramp, tick glide, delay line, percent text, bounded text copy), live once in
//    framework/core. Use them, do not copy.
//  - One effect per file pair, named after its class, parameter indices as an enum class in the header.
//  - Each class declares beside its kParameters its kEffectName (the name its constructor sets) and, when it has
//    options, kOptions (which, value names, label); its constructor and getOptionValueNames read them.
//  - The family exposes one function in <family>/Kw<Family>Library.h, `void register<Family>Library(
//    KwLibraryEntryList&)`, that appends one `kwCatalogEntry<Class>(name, summary, {...})` per class, a row
//    each: the class gives the factory, effect name, parameters and options; the row gives its catalog name, its
//    summary and (designated initialisers, the comment above the row says why) what differs from the defaults:
//    what it writes before the first setMix, its output bound, whether suspend silences it.
//  - Joining the catalog: in KwLibraryCatalog.cpp the family header's include and one row of kFamilies (its
//    folder, which names the family of its entries); in cmake/layers.txt the family's row and its library in the
//    catalog's row (the build and the layer check both read that table).
//  - The tests of a family go to tests/library/ (a file per class or small group, exact figures with the
//    context's default 200-frame tick); the library harness there runs every catalog entry at five sample rates
//    without another registration. Where the harness's promises do not hold for a class (denormal offsets that
//    reach the output, dither on silence, a ramp that restarts per process call), its entry says so in
//    silenceFloor, silentAfterSuspendMs or splitInvariant, with a comment why.
//  - Library effects keep process, update, setParameter, setMix and tempoChanged free of allocation: lines that
//    follow the tempo are reserved for the slowest tempo in the constructor and prepare (KwTempoLine).

#include "framework/dsp/library/shared/KwLibraryEntry.h"

#include <string>

// Every entry of every family, in family order then class order; built on first use.
const KwLibraryEntryList& kwLibraryCatalog();

// The entry of that name, or null.
const KwLibraryEntry* kwFindLibraryEntry(const std::string& name);
