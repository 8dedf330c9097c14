// Placeholder: the straight reference implementation lands here.
#pragma once
