// The fixture's SIMD scoring, which nothing below simd/ may include.
#pragma once
