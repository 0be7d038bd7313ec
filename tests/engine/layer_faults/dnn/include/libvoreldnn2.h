// The fixture's scorer interface, there because the toolkit's LAYERS ranks it.
#pragma once
