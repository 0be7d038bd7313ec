// The fixture's training step, which scoring never reaches.
#pragma once
