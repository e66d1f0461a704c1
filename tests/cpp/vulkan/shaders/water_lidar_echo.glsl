// Probe body: the result's eleven words other than word 8 (the validity,
// which the unit reports as a bool) carry input words FIRST_WORD onwards (0
// past the 27 words of the input record), so three probes show the whole
// record.
layout(local_size_x = 1) in;

layout(std430, binding = 0) readonly buffer InputRecord { uint input_words[27]; };
layout(std430, binding = 1) writeonly buffer ResultRecord { uint result_words[12]; };

void main() {
    for (uint k = 0; k < 12u; ++k) {
        const uint word = FIRST_WORD + (k < 8u ? k : k - 1u);
        result_words[k] = k == 8u ? 1u : (word < 27u ? input_words[word] : 0u);
    }
}
