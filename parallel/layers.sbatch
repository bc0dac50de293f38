#!/bin/sh
# Slurm job array over the layer blocks, blocks/000001.bat ..., one block per
# task, submitted from the scan directory once every map is written:
#   sbatch --array=1-$(ls blocks | wc -l) layers.sbatch
# Task N writes the output of its block to layers-N.out, its messages to
# layers-N.err. Set the partition, time and memory of your site.
#SBATCH --cpus-per-task=1
#SBATCH --output=layers-%a.out
#SBATCH --error=layers-%a.err
cd "$SLURM_SUBMIT_DIR" || exit 1
SCAN=$PWD pct-run-layer "blocks/$(printf %06d "$SLURM_ARRAY_TASK_ID").bat"
