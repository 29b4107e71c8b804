export const taskTypeLabels: Readonly<Record<string, string>> = {
  image_generation: '图像创作',
  image_editing: '画面改造',
  video_generation: '动态创作',
  video_editing: '动态优化',
  motion_transfer: '动作演绎',
  digital_human: '数字演绎',
  audio_generation: '声音创作',
  tts_generation: '声音表达',
};

export const resultKindLabels: Readonly<Record<string, string>> = {
  image: '图像',
  video: '视频',
  audio: '音频',
  json: '文本结果',
  binary: '文件',
};

export const complexityLevelLabels: Readonly<Record<number, string>> = {
  1: '轻快',
  2: '标准',
  3: '高阶',
  4: '专业',
  5: '旗舰',
};
