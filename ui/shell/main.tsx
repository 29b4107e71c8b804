import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../styles/app.css';
import { AppRoot } from './AppRoot';
import { createQueryClient } from './queryClient';

const container = document.getElementById('root');
if (!container) throw new Error('the entry document has no #root element');

createRoot(container).render(
  <StrictMode>
    <AppRoot queryClient={createQueryClient()} />
  </StrictMode>,
);
