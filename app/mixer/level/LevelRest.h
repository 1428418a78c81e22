#pragma once

// Whether a set of meter levels needs emitting on this beat. While any level
// is up, every beat emits; when all of them come to rest at zero, the zeros
// are emitted once, and further all-zero beats tell the meters nothing new,
// so they emit nothing (and nothing redraws) until a level comes up again.
// The beat itself goes on unchanged, so a level rising from silence is
// emitted on the next one. One per set of meters (the level engine's input
// levels, the meter poll's mixer levels); main thread.
class LevelRest
{
public:
    // Notes one beat's levels (whether every one of them reads 0) and
    // returns whether to emit them.
    bool shouldEmit(bool allZero);
    // The meters may show something else than what was last emitted (the
    // levels start over): the next beat emits whatever it reads.
    void forget();

private:
    bool m_zeroSaid = false;
};
