#!/bin/sh
# Slurm job array over pmgen.bat, ten lines per task (task N: lines 10N-9 to
# 10N), submitted from the scan directory:
#   sbatch --array=1-$(( ($(wc -l < pmgen.bat) + 9) / 10 )) pmgen.sbatch
# Task N writes its records to pmgen-N.out, the messages and failed lines of
# its lines to pmgen-N.err. Set the partition, time and memory of your site.
#SBATCH --cpus-per-task=1
#SBATCH --output=pmgen-%a.out
#SBATCH --error=pmgen-%a.err
cd "$SLURM_SUBMIT_DIR" || exit 1
first=$(( (SLURM_ARRAY_TASK_ID - 1) * 10 + 1 ))
sed -n "${first},$(( first + 9 ))p" pmgen.bat | pct-run-lines
