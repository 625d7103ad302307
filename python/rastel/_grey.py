"""Grey views of a page: each target pixel the exact share of black in the
source area it covers, 255 white to 0 black.

Worked a band of target rows at a time from the page's packed raster (one
bit a pixel), so memory stays within the raster and one band whatever the
ratio."""

import numpy as np

# Target rows a band: the band's work arrays are about this many rows of
# the source's width, times the ratio's denominator.
BAND_ROWS = 64


def _prefix(counts, num, axis):
    """Black in the first f fine units along `axis`, for f = 0 .. n * num,
    where each source unit is split into `num` fine units: num * C[k] +
    r * b[k] for f = k * num + r."""
    cumulative = np.cumsum(counts, axis=axis, dtype=np.int64)
    shape = list(counts.shape)
    shape[axis] = 1
    cumulative = np.concatenate([np.zeros(shape, dtype=np.int64), cumulative], axis=axis)
    return cumulative


def _fine_sums(counts, num, den, out_n, axis, start=0):
    """Sums over target cells of `den` fine units along `axis`, cells
    start .. start + out_n (fine unit f = source unit f // num)."""
    cumulative = _prefix(counts, num, axis)
    cuts = (np.arange(out_n + 1, dtype=np.int64) + start) * den
    k, r = np.divmod(cuts, num)
    k = k - (start * den // num)
    # P(f) = num * C[k] + r * b[k]; b[k] at the last cut may lie past the
    # end, where r is 0.
    at_c = np.take(cumulative, k, axis=axis)
    last = counts.shape[axis] - 1
    at_b = np.take(counts, np.minimum(k, last), axis=axis).astype(np.int64)
    shape = [1] * counts.ndim
    shape[axis] = len(cuts)
    prefix = num * at_c + r.reshape(shape) * at_b
    return np.diff(prefix, axis=axis)


def _grey(sums, den):
    coverage = sums / float(den * den)
    return np.rint(255.0 * (1.0 - coverage)).astype(np.uint8)


def reduce(page, num, den, out_w, out_h):
    packed = page._packed_black()
    width = page.width
    out = np.empty((out_h, out_w), dtype=np.uint8)
    if num == 1:
        # Whole source cells: sums of den x den blocks.
        for y0 in range(0, out_h, BAND_ROWS):
            y1 = min(out_h, y0 + BAND_ROWS)
            bits = np.unpackbits(packed[y0 * den:y1 * den], axis=1, count=out_w * den)
            sums = bits.reshape(y1 - y0, den, out_w, den).sum(axis=(1, 3), dtype=np.uint32)
            out[y0:y1] = _grey(sums, den)
        return out
    for y0 in range(0, out_h, BAND_ROWS):
        y1 = min(out_h, y0 + BAND_ROWS)
        s0 = y0 * den // num
        s1 = min(page.height, -(-(y1 * den) // num))
        bits = np.unpackbits(packed[s0:s1], axis=1, count=width)
        across = _fine_sums(bits, num, den, out_w, axis=1)
        out[y0:y1] = _grey(_fine_sums(across, num, den, y1 - y0, axis=0, start=y0), den)
    return out
