// Whether a scene is tiled (periodic), rule for rule as the processor's
// common/sampling/tile_rule.h: repeated at least once over a tile of
// positive sizes; any other setting leaves it bounded.
#ifndef TILE_RULE_GLSL
#define TILE_RULE_GLSL

bool scene_is_tiled(int count, float x_size, float y_size) { return count > 0 && x_size > 0.0 && y_size > 0.0; }

#endif
